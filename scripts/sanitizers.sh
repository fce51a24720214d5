#!/usr/bin/env bash
# The test suite again, built with AddressSanitizer and UndefinedBehavior-
# Sanitizer (all tests), and with ThreadSanitizer (the concurrency tests,
# whose suite names end in "Concurrency"). Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
JOBS=$(kesta_jobs)

run_ctest() {
    xvfb-run -a -s "-screen 0 1920x1080x24" env LIBGL_ALWAYS_SOFTWARE=1 \
        ctest --test-dir "$1" --output-on-failure -j "$JOBS" "${@:2}" | tee "$1/ctest.log"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks inside Mesa, LLVM and the X libraries (system code only) are suppressed.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTA_SANITIZE="address;undefined" \
    -DKESTA_BUILD_BENCH=OFF
cmake --build build-asan -j "$JOBS"
run_ctest build-asan

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTA_SANITIZE="thread" \
    -DKESTA_BUILD_BENCH=OFF -DKESTA_BUILD_PLUGIN=OFF
cmake --build build-tsan -j "$JOBS" --target kesta_engine_tests kesta_processor_tests
run_ctest build-tsan -R Concurrency --no-tests=ignore
