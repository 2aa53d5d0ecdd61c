#!/usr/bin/env bash
# Builds the Debian package with CPack, installs it with dpkg, runs the installed lxcam, and
# removes the package again, checking that nothing it brought stays behind. Installing is global
# state: the run holds a machine-wide lock, so two runs (from any build) never overlap, and a
# package left installed by an interrupted run is removed first. Exit 77 (skipped) when not
# root; with CI=true that is a failure instead.
#   deb_check.sh BUILD_DIR
set -euo pipefail
build=$1
package=lxcam-140

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
expect_equal() {  # what, actual, expected
    [[ "$2" == "$3" ]] || fail "$1: got '$2', expected '$3'"
}

if [[ $(id -u) -ne 0 ]]; then
    [[ "${CI:-}" == true ]] && fail "installing the package needs root (CI=true: it must run)"
    echo "SKIP: installing the package needs root" >&2
    exit 77
fi
for tool in dpkg dpkg-deb dpkg-shlibdeps flock; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

exec 9>/tmp/lxcam-deb-check.lock
flock -w 900 9 || fail "another package check holds /tmp/lxcam-deb-check.lock"

work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-deb.$$.XXXXXX")
installed=false
cleanup() {
    if $installed; then dpkg_retry -r "$package" >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
# The stand-in's and Qt's settings and the library search of the calling shell stay out.
# The lock folder for the simulated cameras is the one ctest gives this test.
# shellcheck source=scripts/lib/clean-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/clean-env.sh"
clean_env MVSIM_LOCK_DIR
unset LD_LIBRARY_PATH

is_installed() {
    [[ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" == installed ]]
}
# dpkg waits for no one: while apt or another dpkg holds its lock, try again.
dpkg_retry() {
    local i
    for ((i = 0; i < 60; i++)); do
        if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
        grep -qi 'lock' "$work/dpkg.log" || break
        sleep 2
    done
    cat "$work/dpkg.log" >&2
    return 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
}
debs=("$work"/pkg/*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f "${debs[0]}" ]]; then
    fail "cpack made no single .deb: ${debs[*]}"
fi
deb=${debs[0]}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
expect_equal "package version" "$(dpkg-deb -f "$deb" Version)" "$version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt5core5a libc6 libstdc++6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib (computed from the binaries?): $depends"
done
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
plugins=/usr/$libdir/lxcam/plugins
standin=/usr/$libdir/lxcam/sdk-standin/libMvCameraControl.so
expect_equal "stand-in in the package" "$(dpkg-deb -c "$deb" | grep -o '\./.*libMvCameraControl.*')" ".$standin"

if is_installed; then
    echo "note: $package was left installed by an earlier run; removing it first" >&2
    dpkg_retry -r "$package" || fail "cannot remove the $package left installed"
fi
# Of the package's folders, those the system had before it came must stay; all else must go.
mapfile -t paths < <(dpkg-deb -c "$deb" | sed -E 's/^.* \.(\/.*)$/\1/; s/\/$//' | grep -v '^$')
preexisting=()
for p in "${paths[@]}"; do
    [[ -e "$p" ]] && preexisting+=("$p")
done

installed=true
dpkg_retry -i "$deb" || fail "dpkg -i $deb failed"
is_installed || fail "$package is not installed after dpkg -i"

# The dynamic linker's own search never finds the stand-in: its folder is none of those that
# ldconfig scans (listed without touching the cache), nor in the cache.
ldconfig -Nv >"$work/ldconfig" 2>/dev/null || true
ldconfig -p >>"$work/ldconfig"
if grep -qF "${standin%/*}" "$work/ldconfig"; then
    fail "the stand-in is on the dynamic linker's default path: $(grep -F "${standin%/*}" "$work/ldconfig")"
fi
system_sdk=$(ldconfig -p | sed -n 's/.*libMvCameraControl\.so .*=> //p' | head -n1)
/usr/bin/lxcam list >"$work/out" 2>"$work/err" || fail "lxcam list: exit $? $(cat "$work/err")"
grep -qx "HIK(140) module $plugins/lxCam_140.so: 2 cameras" "$work/out" ||
    fail "lxcam list printed: $(cat "$work/out")"
expect_equal "list's SDK line" "$(cat "$work/err")" "SDK library: ${system_sdk:-$standin}"

dpkg_retry -r "$package" || fail "dpkg -r $package failed"
installed=false
status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
[[ -z "$status" || "$status" == not-installed ]] || fail "$package is still known to dpkg: $status"
left=()
for p in "${paths[@]}"; do
    [[ -e "$p" || -L "$p" ]] || continue
    [[ " ${preexisting[*]} " == *" $p "* ]] || left+=("$p")
done
((${#left[@]} == 0)) || fail "left behind after dpkg -r: ${left[*]}"
echo "PASS: $deb built, installed, used and removed"
