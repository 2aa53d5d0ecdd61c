#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as an integrator would: the installed
# lxcam lists the cameras and grabs a few frames without being told where anything is, and a
# host built outside the project against the installed contract loads the installed module, and
# a module built there is loaded by the installed lxcam; the Python package, where it was built,
# imports from the prefix's site folder and finds the module itself. The tools' manual pages
# and each Debian package's copyright file and changelog are installed as well.
#   install_check.sh BUILD_DIR OUTSIDE_HOST_SOURCE_DIR
set -euo pipefail
build=$1
host_src=$2
here=$(dirname "${BASH_SOURCE[0]}")

# shellcheck source=tests/install/expect.sh
source "$here/expect.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-install.$$.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# The stand-in's and Qt's settings and the library search of the calling shell stay out.
# The lock folder for the simulated cameras is the one ctest gives this test.
# shellcheck source=scripts/lib/clean-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/clean-env.sh"
clean_env MVSIM_LOCK_DIR
unset LD_LIBRARY_PATH

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install failed"
}

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[[ "$libdir" == lib/* ]] || fail "unexpected library folder '$libdir'"
plugins=$prefix/$libdir/lxcam/plugins
standin=$prefix/$libdir/lxcam/sdk-standin/libMvCameraControl.so
for f in bin/lxcam "$libdir/lxcam/plugins/lxCam_140.so" "$libdir/lxcam/sdk-standin/libMvCameraControl.so" \
    include/lxcam/ICameraObject.h include/lxcam/ICameraCallback.h include/lxcam/CameraSettings.h \
    include/lxcam/CameraVocabulary.h include/lxcam/CameraNames.h \
    "$libdir/cmake/lxCamContract/lxCamContractConfig.cmake" \
    "$libdir/cmake/lxCamContract/lxCamContractConfigVersion.cmake"; do
    [[ -e "$prefix/$f" ]] || fail "not installed: $f"
done

# The viewer, in builds that have it, goes beside lxcam.
if [[ -x "$build/bin/lxcam-view" && ! -x "$prefix/bin/lxcam-view" ]]; then
    fail "lxcam-view was built but not installed"
fi

# Each package's copyright file and compressed Debian changelog, whose newest entry is this
# packaging of the version built.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
packages=(lxcam-140 lxcam-140-dev)
grep -q '^LXCAM_PYTHON_EXECUTABLE:INTERNAL=.' "$build/CMakeCache.txt" && packages+=(python3-lxcam)
gst=$(grep -q '^LXCAM_GST_PLUGIN_DIR:INTERNAL=.' "$build/CMakeCache.txt" && echo yes || true)
[[ -z "$gst" ]] || packages+=(gstreamer1.0-lxcam)
for package in "${packages[@]}"; do
    doc=$prefix/share/doc/$package
    head -n1 "$doc/copyright" 2>/dev/null | grep -qx \
        'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$doc/copyright is missing or not in Debian's machine-readable format"
    top=$(gzip -cd "$doc/changelog.Debian.gz" | head -n1) || fail "no $doc/changelog.Debian.gz"
    [[ "$top" =~ ^lxcam-140\ \($version-[0-9]+\)\  ]] ||
        fail "$doc/changelog.Debian.gz starts with '$top', not with version $version-<revision>"
done

# The GStreamer plug-in, where it was built, finds the installed module from its own place and
# streams a few frames of a simulated camera (a registry of this run's own).
if [[ -n "$gst" ]]; then
    gstdir=$prefix/$libdir/gstreamer-1.0
    [[ -e "$gstdir/libgstlxcam.so" ]] || fail "not installed: $libdir/gstreamer-1.0/libgstlxcam.so"
    GST_REGISTRY=$work/gst-registry.bin GST_PLUGIN_PATH=$gstdir \
        gst-launch-1.0 -q lxcamsrc num-buffers=3 ! fakesink >"$work/gst.log" 2>&1 || {
        cat "$work/gst.log" >&2
        fail "the installed lxcamsrc streams no frames"
    }
fi

# The manual pages, made from the installed tools' own --help.
# shellcheck source=tests/install/man_check.sh
source "$here/man_check.sh"
check_man_page "$prefix/share/man/man1/lxcam.1.gz" "$prefix/bin/lxcam" \
    "lxcam - drive a camera module as the host application does"
if [[ -x "$prefix/bin/lxcam-view" ]]; then
    check_man_page "$prefix/share/man/man1/lxcam-view.1.gz" "$prefix/bin/lxcam-view" \
        "lxcam-view - live viewer for the cameras of a camera module"
fi

# The stand-in only in its private folder, and no installed binary with a search path that
# could lead the dynamic linker to it ahead of the maker's library.
found=$(cd "$prefix" && find . -name 'libMvCameraControl*')
expect_equal "stand-in files" "$found" "./$libdir/lxcam/sdk-standin/libMvCameraControl.so"
for f in "$prefix/bin/lxcam" "$plugins/lxCam_140.so" "$standin"; do
    if readelf -d "$f" | grep -Eq 'R(UN)?PATH'; then
        fail "$f carries a library search path: $(readelf -d "$f" | grep -E 'R(UN)?PATH')"
    fi
done

# A maker's SDK registered with the dynamic linker is what the module would run on.
system_sdk=$(ldconfig -p | sed -n 's/.*libMvCameraControl\.so .*=> //p' | head -n1)
expected_sdk=${system_sdk:-$standin}

lxcam=$prefix/bin/lxcam
"$lxcam" list >"$work/out" 2>"$work/err" || fail "installed lxcam list: exit $? $(cat "$work/err")"
grep -qx "HIK(140) module $plugins/lxCam_140.so: 2 cameras" "$work/out" ||
    fail "installed lxcam list printed: $(cat "$work/out")"
expect_equal "list's SDK line" "$(cat "$work/err")" "SDK library: $expected_sdk"

expect_equal "lxcam --version" "$("$lxcam" --version)" "lxcam $version
SDK library: $expected_sdk"

summary=$("$lxcam" grab 1 --frames 5 --timeout 20000 --json --no-progress) ||
    fail "installed lxcam grab: exit $?"
grep -q '"frames":5,' <<<"$summary" || fail "installed lxcam grab: $summary"

# The stand-in's control functions are reached through the module, as in the build tree.
summary=$("$lxcam" grab 1 --mode hardware --line-rate 20 --frames 3 --timeout 20000 --json \
    --no-progress) || fail "installed lxcam grab on line pulses: exit $?"
grep -q '"frames":3,' <<<"$summary" || fail "installed lxcam grab on line pulses: $summary"

# The Python package, in the prefix's site folder, finds the installed module from its own place.
python=$(sed -n 's/^LXCAM_PYTHON_EXECUTABLE:INTERNAL=//p' "$build/CMakeCache.txt")
if [[ -n "$python" ]]; then
    pydir=$(sed -n 's/^LXCAM_INSTALL_PYTHONDIR:PATH=//p' "$build/CMakeCache.txt")
    # shellcheck source=tests/install/python_check.sh
    source "$here/python_check.sh"
    check_python_package "$python" "$plugins" "$prefix/$pydir"
fi

# Without any SDK the module cannot be loaded, and the reason says which library is missing.
if [[ -z "$system_sdk" ]]; then
    mv "$standin" "$work/standin.so"
    status=0
    "$lxcam" list >/dev/null 2>"$work/err" || status=$?
    mv "$work/standin.so" "$standin"
    expect_equal "exit code without an SDK" "$status" 3
    grep -q "module cannot be loaded: .*libMvCameraControl.so" "$work/err" ||
        fail "without an SDK: $(cat "$work/err")"
fi

# The installed viewer finds the module and the stand-in the same way (drawn off screen).
if [[ -x "$prefix/bin/lxcam-view" ]]; then
    mkdir -m 700 "$work/runtime"
    report=$(QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime timeout 60 \
        "$prefix/bin/lxcam-view" --camera 1 --start --quit-after 5 --report 2>"$work/err") ||
        fail "installed lxcam-view: exit $? $(cat "$work/err")"
    if [[ ! "$report" =~ \"received\":([1-9][0-9]*) ]]; then
        fail "installed lxcam-view received no frame: $report"
    fi
fi

# A maker's library on the search path its installer sets up wins over the stand-in (a copy of
# the stand-in plays the maker's library here).
mkdir "$work/maker"
cp "$standin" "$work/maker/libMvCameraControl.so"
json=$(LD_LIBRARY_PATH=$work/maker "$lxcam" list --json)
grep -qF "\"sdkLibrary\":\"$work/maker/libMvCameraControl.so\"" <<<"$json" ||
    fail "with the maker's library on LD_LIBRARY_PATH: $json"

# The outside project sees the installed package only, and builds for the build's architecture
# (a 32-bit build's toolchain file).
toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
if ! cmake -S "$host_src" -B "$work/host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    >"$work/host.log" 2>&1 || ! cmake --build "$work/host" >>"$work/host.log" 2>&1; then
    cat "$work/host.log" >&2
    fail "the outside host does not build against the installed contract"
fi
contract_dir=$(sed -n 's/^lxCamContract_DIR:PATH=//p' "$work/host/CMakeCache.txt")
expect_equal "package found in" "$contract_dir" "$prefix/$libdir/cmake/lxCamContract"
out=$("$work/host/outside_host" "$plugins" 3 2>"$work/host.err") ||
    fail "outside host: exit $? $out $(cat "$work/host.err")"
expect_equal "outside host" "$out" "HIK(140): 2 cameras
SimCam-GE1280M SIM-GE-0001: frames received"
# A module built on lxcam::contract carries the whole contract library, display-name tables
# included though it never looks them up, and the installed lxcam loads it.
nm -C "$work/host/lxCam_777.so" >"$work/symbols"
grep -q ' CameraStateNames$' "$work/symbols" ||
    fail "the outside module lacks the display-name tables: lxcam::contract is not linked whole"
out=$("$lxcam" --module "$work/host/lxCam_777.so" --family 777 list 2>"$work/err") ||
    fail "installed lxcam with the outside module: exit $? $(cat "$work/err")"
expect_equal "installed lxcam with the outside module" "$out" \
    "family(777) module $work/host/lxCam_777.so: 1 camera
  1  Outside demo-0001"
echo "PASS: installed into $prefix and used from there"
