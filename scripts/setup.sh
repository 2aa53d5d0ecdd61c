#!/usr/bin/env bash
# Installs what the project needs (Debian packages, when missing), then configures and builds
# the given CMake presets (default: "default").
#   bash scripts/setup.sh [preset ...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/install.sh

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev libgtest-dev libgmock-dev libbenchmark-dev
    libaravis-dev libusb-1.0-0-dev aravis-tools iproute2 util-linux
    clang libclang-rt-14-dev
    dpkg-dev lintian devscripts help2man man-db
    qt5-image-formats-plugins
    xvfb imagemagick
    python3-dev python3-pybind11 python3-numpy python3-pytest
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    python3-venv python3-mypy ccache
)

install_packages "${packages[@]}"

presets=("$@")
((${#presets[@]})) || presets=(default)
# The i386 preset needs the i386 architecture and libraries beside the machine's own.
if [[ " ${presets[*]} " == *" i386 "* ]]; then
    source scripts/lib/i386.sh
    if ! reason=$(prepare_i386); then
        echo "setup.sh: the i386 preset cannot be built: $reason" >&2
        exit 1
    fi
fi
jobs=$(nproc)
for preset in "${presets[@]}"; do
    echo "== configure and build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done
