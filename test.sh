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
        ctest --test-dir "$1" --output-on-failure -j "$JOBS" "${@:2}"
}

BUILD_DIR=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$JOBS"
run_ctest "$BUILD_DIR"

if [ "${CI:-}" = "true" ] || [ "${KESTA_SANITIZERS:-}" = "1" ]; then
    scripts/sanitizers.sh
    scripts/fuzz.sh
fi
