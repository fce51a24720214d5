#!/usr/bin/env bash
# Builds and runs the whole test suite with CTest. Tests that need a display
# run under a virtual X server. With CI=true the sanitizer builds run as well.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

kesta_install_missing "${KESTA_PACKAGES[@]}" "${KESTA_TEST_PACKAGES[@]}"

JOBS=$(kesta_jobs)

run_ctest() {
    # Mesa's software OpenGL under Xvfb stands in for a real display.
    xvfb-run -a -s "-screen 0 1920x1080x24" env LIBGL_ALWAYS_SOFTWARE=1 \
        ctest --test-dir "$1" --output-on-failure -j "$JOBS" "${@:2}" | tee "$1/ctest.log"
}

# "N passed, M failed" from the summary CTest printed for a build folder.
ctest_counts() {
    sed -n 's/^.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2 \1/p' "$1/ctest.log" |
        tail -n 1 | awk '{ print $1 - $2 " passed, " $2 " failed" }'
}

BUILD_DIR=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$JOBS"
run_ctest "$BUILD_DIR"

if [ "${CI:-}" = "true" ] || [ "${KESTA_SANITIZERS:-}" = "1" ]; then
    scripts/sanitizers.sh
    scripts/fuzz.sh
    echo "asan: $(ctest_counts build-asan)"
    echo "tsan: $(ctest_counts build-tsan)"
fi
echo "tests: $(ctest_counts "$BUILD_DIR")"
