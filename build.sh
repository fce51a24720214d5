#!/usr/bin/env bash
# Installs the missing Debian packages, builds the Release VST3 bundle and
# installs it into ~/.vst3, where Linux hosts look for it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

kesta_install_missing "${KESTA_PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build-release}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
    -DKESTA_BUILD_TESTS=OFF -DKESTA_BUILD_BENCH=OFF -DKESTA_BUILD_PLUGIN=ON
cmake --build "$BUILD_DIR" --target KestaPlugin_VST3 -j "$(kesta_jobs)"

BUNDLE="$BUILD_DIR/KestaPlugin_artefacts/Release/VST3/Pemdak KESTA.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Pemdak KESTA.vst3"
cp -R "$BUNDLE" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Pemdak KESTA.vst3"
