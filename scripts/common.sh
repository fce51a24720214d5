# Shared by build.sh and test.sh: the Debian packages the build needs, and a
# way to install the ones that are missing.

KESTA_PACKAGES=(
    cmake make g++ pkg-config
    juce-modules-source
    libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libasound2-dev libpng-dev libjpeg-dev zlib1g-dev libgl-dev libgl1-mesa-dri
)

KESTA_TEST_PACKAGES=(
    googletest libgtest-dev libbenchmark-dev libfftw3-dev
    xvfb xauth
    xdotool libxtst-dev x11-utils imagemagick
    ccache
    clang libclang-rt-14-dev
)

kesta_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs every named Debian package that is not installed yet.
kesta_install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing missing packages: ${missing[*]}"
        kesta_as_root apt-get update -qq
        kesta_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

kesta_jobs() {
    nproc 2>/dev/null || echo 4
}
