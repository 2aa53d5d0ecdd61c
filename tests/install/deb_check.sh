#!/usr/bin/env bash
# Builds the Debian packages with CPack and installs them with dpkg as a Debian user would:
# the runtime alone installs, lists, grabs and has its manual pages; the development package
# alone is refused; with both, a CMake project outside builds against lxcam::contract from /usr,
# and the Python package (where the build has it) imports with Debian's python3 and finds the
# module; removing them leaves nothing they brought. Installing is global state: the run holds a
# machine-wide lock, so two runs (from any build) never overlap, and packages left installed by
# an interrupted run are removed first. Exit 77 (skipped) when not root; with CI=true that is a
# failure instead.
#   deb_check.sh BUILD_DIR OUTSIDE_HOST_SOURCE_DIR
set -euo pipefail
build=$1
host_src=$2
here=$(dirname "${BASH_SOURCE[0]}")

# shellcheck source=tests/install/expect.sh
source "$here/expect.sh"

if [[ $(id -u) -ne 0 ]]; then
    [[ "${CI:-}" == true ]] && fail "installing the package needs root (CI=true: it must run)"
    echo "SKIP: installing the package needs root" >&2
    exit 77
fi
for tool in dpkg dpkg-deb dpkg-shlibdeps flock man; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

exec 9>/tmp/lxcam-deb-check.lock
flock -w 900 9 || fail "another package check holds /tmp/lxcam-deb-check.lock"

work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-deb.$$.XXXXXX")
# shellcheck source=tests/install/deb_common.sh
source "$here/deb_common.sh"
# shellcheck source=tests/install/man_check.sh
source "$here/man_check.sh"
# shellcheck source=tests/install/python_check.sh
source "$here/python_check.sh"
python_site=/usr/lib/python3/dist-packages
# known PACKAGE: dpkg holds the package in any state but not-installed.
known() {
    local status
    status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)
    [[ -n "$status" && "$status" != not-installed ]]
}
cleanup() {
    local p
    for p in "$gstreamer" "$python" "$dev" "$runtime"; do
        if known "$p"; then dpkg_try -r "$p" || true; fi
    done
    # Byte code a failed run's package left behind, so that it does not stay on the machine.
    if [[ -d "$python_site/lxcam" ]] && ! known "$python"; then
        rm -rf "$python_site/lxcam/__pycache__"
        rmdir "$python_site/lxcam" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# The stand-in's and Qt's settings and the library search of the calling shell stay out.
# The lock folder for the simulated cameras is the one ctest gives this test.
# shellcheck source=scripts/lib/clean-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/clean-env.sh"
clean_env MVSIM_LOCK_DIR
unset LD_LIBRARY_PATH

# dpkg waits for no one: while apt or another dpkg holds its lock, try again. dpkg_try keeps
# dpkg's output in $work/dpkg.log; dpkg_retry also shows it and fails the check.
dpkg_try() {
    local i
    for ((i = 0; i < 60; i++)); do
        if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
        grep -qi 'lock' "$work/dpkg.log" || return 1
        sleep 2
    done
    return 1
}
dpkg_retry() {
    dpkg_try "$@" || {
        cat "$work/dpkg.log" >&2
        fail "dpkg $* failed"
    }
}
expect_status() {  # package, dpkg status (installed, or "" for unknown)
    local status
    status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)
    [[ "$status" == not-installed ]] && status=
    expect_equal "dpkg's status of $1" "$status" "$2"
}

make_packages "$build"
plugins=/usr/$libdir/lxcam/plugins
standin=/usr/$libdir/lxcam/sdk-standin/libMvCameraControl.so

for p in "$gstreamer" "$python" "$dev" "$runtime"; do
    if known "$p"; then
        echo "note: $p was left installed by an earlier run; removing it first" >&2
        dpkg_retry -r "$p"
    fi
done
# Of the packages' folders, those the system had before they came must stay; all else must go.
mapfile -t paths < <(deb_paths "$runtime_deb"; deb_paths "$dev_deb"
    [[ -z "$python_deb" ]] || deb_paths "$python_deb"
    [[ -z "$gst_deb" ]] || deb_paths "$gst_deb")
preexisting=()
for p in "${paths[@]}"; do
    [[ -e "$p" ]] && preexisting+=("$p")
done

# The development package alone is refused: dpkg unpacks it but does not configure it without
# the runtime of its version.
if dpkg_try -i "$dev_deb"; then
    fail "dpkg -i $dev_deb without $runtime succeeded"
fi
grep -q "$dev depends on $runtime (= $deb_version)" "$work/dpkg.log" ||
    fail "dpkg -i $dev_deb alone failed for another reason: $(cat "$work/dpkg.log")"
[[ "$(dpkg-query -W -f='${db:Status-Status}' "$dev")" != installed ]] ||
    fail "$dev is installed without $runtime"
dpkg_retry -r "$dev"
expect_status "$dev" ""

# The runtime alone: the installed lxcam lists and grabs, its manual pages are found by name.
# Every program run from the installed packages is bounded: one that hangs fails this check
# rather than holding the machine-wide lock (and the installed packages) for good.
dpkg_retry -i "$runtime_deb"
expect_status "$runtime" installed
expect_status "$dev" ""
[[ ! -e /usr/include/lxcam ]] || fail "/usr/include/lxcam exists with $runtime alone"

# The dynamic linker's own search never finds the stand-in: its folder is none of those that
# ldconfig scans (listed without touching the cache), nor in the cache.
ldconfig -Nv >"$work/ldconfig" 2>/dev/null || true
ldconfig -p >>"$work/ldconfig"
if grep -qF "${standin%/*}" "$work/ldconfig"; then
    fail "the stand-in is on the dynamic linker's default path: $(grep -F "${standin%/*}" "$work/ldconfig")"
fi
system_sdk=$(ldconfig -p | sed -n 's/.*libMvCameraControl\.so .*=> //p' | head -n1)
timeout 120 /usr/bin/lxcam list >"$work/out" 2>"$work/err" || fail "lxcam list: exit $? $(cat "$work/err")"
grep -qx "HIK(140) module $plugins/lxCam_140.so: 2 cameras" "$work/out" ||
    fail "lxcam list printed: $(cat "$work/out")"
expect_equal "list's SDK line" "$(cat "$work/err")" "SDK library: ${system_sdk:-$standin}"
summary=$(timeout 120 /usr/bin/lxcam grab 1 --frames 5 --timeout 20000 --json --no-progress) ||
    fail "installed lxcam grab: exit $?"
grep -q '"frames":5,' <<<"$summary" || fail "installed lxcam grab: $summary"

# Where dpkg is told to leave manual pages out (minimal images), the package's own are read.
pages=/usr/share/man/man1
if [[ ! -e $pages/lxcam.1.gz ]] && grep -rqs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d; then
    echo "note: dpkg leaves out /usr/share/man here; checking the pages in $runtime_deb" >&2
    dpkg-deb -x "$runtime_deb" "$work/runtime"
    pages=$work/runtime/usr/share/man/man1
else
    expect_equal "man -w lxcam" "$(man -w lxcam)" "$pages/lxcam.1.gz"
fi
check_man_page "$pages/lxcam.1.gz" /usr/bin/lxcam \
    "lxcam - drive a camera module as the host application does"
check_man_page "$pages/lxcam-view.1.gz" /usr/bin/lxcam-view \
    "lxcam-view - live viewer for the cameras of a camera module"
dpkg_retry -r "$runtime"
expect_status "$runtime" ""

# Both, given together: an outside project finds lxCamContract in /usr on its own, its host
# loads the installed module and its module is loaded by the installed lxcam. The Python
# package comes along and imports with Debian's interpreter from its own site folder.
dpkg_retry -i "$runtime_deb" "$dev_deb" ${python_deb:+"$python_deb"} ${gst_deb:+"$gst_deb"}
# The GStreamer plug-in, in GStreamer's own folder, finds the installed module by itself.
if [[ -n "$gst_deb" ]]; then
    expect_status "$gstreamer" installed
    GST_REGISTRY=$work/gst-registry.bin timeout 120 gst-launch-1.0 -q lxcamsrc num-buffers=3 ! fakesink \
        >"$work/gst.log" 2>&1 || fail "installed lxcamsrc: $(cat "$work/gst.log")"
fi
if [[ -n "$python_deb" ]]; then
    expect_status "$python" installed
    check_python_package /usr/bin/python3 "$plugins"
    # Byte-compiled by its postinst, as Debian's Python packages are; then imported as a user
    # imports it, free to write byte code, which removal must not leave behind either.
    compiled=$(find "$python_site/lxcam" -path '*/__pycache__/*.pyc' | sed 's,.*/,,; s,\..*,,' |
        sort | tr '\n' ' ')
    expect_equal "modules compiled on installation" "$compiled" "__init__ __main__ errors recording station "
    (cd "$work/python-cwd" && timeout 120 env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c \
        'import lxcam.__main__' 2>"$work/python.err") ||
        fail "import lxcam.__main__: exit $? $(cat "$work/python.err")"
fi
expect_status "$runtime" installed
expect_status "$dev" installed
if ! cmake -S "$host_src" -B "$work/host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/host.log" 2>&1 ||
    ! cmake --build "$work/host" >>"$work/host.log" 2>&1; then
    cat "$work/host.log" >&2
    fail "the outside host does not build against the installed lxcam::contract"
fi
expect_equal "package found in" "$(sed -n 's/^lxCamContract_DIR:PATH=//p' "$work/host/CMakeCache.txt")" \
    "/usr/$libdir/cmake/lxCamContract"
out=$("$work/host/outside_host" "$plugins" 3 2>"$work/host.err") ||
    fail "outside host: exit $? $out $(cat "$work/host.err")"
expect_equal "outside host" "$out" "HIK(140): 2 cameras
SimCam-GE1280M SIM-GE-0001: frames received"
out=$(timeout 120 /usr/bin/lxcam --module "$work/host/lxCam_777.so" --family 777 list 2>"$work/err") ||
    fail "installed lxcam with the outside module: exit $? $(cat "$work/err")"
expect_equal "installed lxcam with the outside module" "$out" \
    "family(777) module $work/host/lxCam_777.so: 1 camera
  1  Outside demo-0001"
# The runtime cannot go while the development package needs it.
if dpkg_try -r "$runtime"; then
    fail "dpkg -r $runtime succeeded with $dev installed"
fi
expect_status "$runtime" installed

dpkg_retry -r "$dev" ${python_deb:+"$python"} ${gst_deb:+"$gstreamer"} "$runtime"
expect_status "$gstreamer" ""
expect_status "$runtime" ""
expect_status "$dev" ""
expect_status "$python" ""
if [[ -n "$python_deb" && -e "$python_site/lxcam" ]]; then
    fail "left behind after dpkg -r $python: $(find "$python_site/lxcam" | tr '\n' ' ')"
fi
left=()
for p in "${paths[@]}"; do
    [[ -e "$p" || -L "$p" ]] || continue
    [[ " ${preexisting[*]} " == *" $p "* ]] || left+=("$p")
done
((${#left[@]} == 0)) || fail "left behind after dpkg -r: ${left[*]}"
echo "PASS: $runtime, $dev${python_deb:+ and $python} built, installed (alone and together), used and removed"
