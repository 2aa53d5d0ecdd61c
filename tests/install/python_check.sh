# shellcheck shell=bash disable=SC2154  # $work is the caller's
# Sourced by the installation checks. check_python_package PYTHON PLUGIN_DIR [SITE_DIR]: the
# installed Python package, imported from SITE_DIR (or from the interpreter's own site folders)
# in a folder of no checkout, finds the installed module by itself, lists the two simulated
# cameras and grabs through python3 -m lxcam. The caller sources expect.sh.
check_python_package() {
    local python=$1 plugins=$2 site=${3:-}
    mkdir -p "$work/python-cwd"
    local out
    out=$(cd "$work/python-cwd" && PYTHONPATH=$site PYTHONDONTWRITEBYTECODE=1 timeout 120 "$python" -c '
import lxcam
mod = lxcam.load()
print(mod.path)
print(lxcam.__file__)
for key in mod.cameras():
    print(key)
' 2>"$work/python.err") || fail "import lxcam: exit $? $(cat "$work/python.err")"
    local package_dir=${site:-/usr/lib/python3/dist-packages}
    expect_equal "the installed Python package" "$out" "$plugins/lxCam_140.so
$package_dir/lxcam/__init__.py
SimCam-GE1280M SIM-GE-0001
SimCam-U3640C SIM-U3-0002"
    out=$(cd "$work/python-cwd" && PYTHONPATH=$site PYTHONDONTWRITEBYTECODE=1 \
        "$python" -m lxcam grab 2 --frames 3 2>"$work/python.err") ||
        fail "python3 -m lxcam grab: exit $? $(cat "$work/python.err")"
    grep -qx 'frames     3 in .*' <<<"$out" || fail "python3 -m lxcam grab printed: $out"
}
