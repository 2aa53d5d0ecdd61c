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
    dpkg-dev lintian help2man man-db
    qt5-image-formats-plugins
    xvfb imagemagick
    python3-dev python3-pybind11 python3-numpy python3-pytest
    python3-venv python3-mypy ccache
)

install_packages "${packages[@]}"

presets=("$@")
((${#presets[@]})) || presets=(default)
jobs=$(nproc)
for preset in "${presets[@]}"; do
    echo "== configure and build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done
