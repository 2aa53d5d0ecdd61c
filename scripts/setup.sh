#!/usr/bin/env bash
# Installs what the project needs (Debian packages, when missing), then configures and builds
# the given CMake presets (default: "default").
#   bash scripts/setup.sh [preset ...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev libgtest-dev libgmock-dev libbenchmark-dev
    libaravis-dev libusb-1.0-0-dev aravis-tools iproute2 util-linux
    clang libclang-rt-14-dev
    dpkg-dev lintian help2man man-db
    qt5-image-formats-plugins
    xvfb imagemagick
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

presets=("$@")
((${#presets[@]})) || presets=(default)
jobs=$(nproc)
for preset in "${presets[@]}"; do
    echo "== configure and build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done
