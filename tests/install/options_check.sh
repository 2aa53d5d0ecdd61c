#!/usr/bin/env bash
# Configures the source tree afresh, in a folder of its own, with the parts a build may leave
# out left out (the viewer, the Python package), on the compilers and toolchain of BUILD_DIR:
# the build system must stand without them, the tests of what is not built left out with it.
# Configures only; builds and installs nothing.
#   options_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
here=$(dirname "${BASH_SOURCE[0]}")

# shellcheck source=tests/install/expect.sh
source "$here/expect.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-options.$$.XXXXXX")
trap 'rm -rf "$work"' EXIT

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
toolchain=$(cached CMAKE_TOOLCHAIN_FILE)
if ! cmake -S "$src" -B "$work/build" -G "$(cached CMAKE_GENERATOR)" \
    ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} \
    -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" -DCMAKE_C_COMPILER="$(cached CMAKE_C_COMPILER)" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLXCAM_MAN_PAGES=OFF \
    -DLXCAM_BUILD_VIEWER=OFF -DLXCAM_BUILD_PYTHON=OFF >"$work/configure.log" 2>&1; then
    cat "$work/configure.log" >&2
    fail "the build does not configure without the viewer and the Python package"
fi
if grep -qE 'lxcam-view|lxcam_python' "$work/build/build.ninja" "$work/build/Makefile" 2>/dev/null; then
    fail "a build without the viewer and the Python package still names them"
fi
echo "PASS: configures without the viewer and the Python package"
