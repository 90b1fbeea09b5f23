#!/usr/bin/env bash
# The one list of Debian packages the game and its tests need. Installs only what is missing.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config git
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # engine libraries
    libsdl2-dev libepoxy-dev libfreetype-dev libfontconfig-dev zlib1g-dev
    libcurl4-openssl-dev libssl-dev libboost-dev nlohmann-json3-dev libglm-dev libstb-dev
    # the local service's state database
    libsqlite3-dev
    # the CJK interface font ("UIChinese")
    fonts-wqy-microhei fontconfig
    # symbols the CJK font lacks (e.g. U+232B), found through fontconfig as fallback glyphs
    fonts-dejavu-core
    # headless rendering checks: Xvfb with Mesa's software GL
    xvfb xauth libgl1-mesa-dri libegl-mesa0
    # real X key and mouse events for the scripted drive
    xdotool
    # local TLS certificates for the network tests
    openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
