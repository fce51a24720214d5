#!/bin/sh
# Runs a command on an X server of its own (Mesa's software OpenGL included),
# so that no other test's window can lie over its windows or take its pointer
# input. Xvfb picks a free display number itself (-displayfd), so several
# servers can start at once without racing for a number.
set -eu
screen=${KESTA_TEST_SCREEN:-1920x1080x24}
dir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
pid=$!
number=
read -r number <"$dir/display" || true
if [ -z "$number" ]; then
    echo "with-private-x: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
