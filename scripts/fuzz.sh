#!/usr/bin/env bash
# Fuzzes the three readers of outside text (the host's state chunk, a preset
# file, the "ab" text), and the host's state once more as a host hands it to
# the component through JUCE's VST3 wrapper, with libFuzzer: a build of its
# own with Debian's clang,
# then each target for a bounded time (KESTA_FUZZ_SECONDS, 60 by default) on
# the seed corpus in fuzz/corpus/<target>/, with the tokens of fuzz/xml.dict
# for the mutations to insert. New inputs go to a scratch folder,
# so the corpus in the repository changes only by hand. A crash, a leak or a
# hang fails the run and leaves the input in $FUZZ_BUILD_DIR/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

kesta_install_missing "${KESTA_PACKAGES[@]}" clang libclang-rt-14-dev googletest libgtest-dev

JOBS=${KESTA_FUZZ_JOBS:-$(kesta_jobs)}
SECONDS_EACH=${KESTA_FUZZ_SECONDS:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
TARGETS=(state_chunk preset_file ab_text component_state)

CC=clang CXX=clang++ cmake -S fuzz -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]/#/kesta_fuzz_}"

# The processor reads its presets from under HOME: give it an empty one.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME" "$BUILD_DIR/artifacts"
# JUCE opens ":0.0" when DISPLAY is unset, which may be another test's private
# Xvfb that can go away mid-run. A name no X server can have keeps the
# fuzzers headless.
export DISPLAY=":kesta-fuzz-no-display"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}

failed=0
for target in "${TARGETS[@]}"; do
    binary=$(find "$BUILD_DIR" -type f -name "kesta_fuzz_$target" -perm -u+x | head -n 1)
    mkdir -p "$scratch/$target"
    log="$BUILD_DIR/artifacts/$target.log"
    echo "Fuzzing $target for ${SECONDS_EACH}s"
    if "$binary" -seed="${KESTA_FUZZ_SEED:-1}" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
        -dict=fuzz/xml.dict -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/$target-" \
        "$scratch/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units' "$log" || true
    else
        echo "Fuzz target $target failed:"
        tail -n 60 "$log"
        failed=1
    fi
done
exit $failed
