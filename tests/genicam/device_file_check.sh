#!/usr/bin/env bash
# An unusable device file against a working GenICam camera, run inside with_fake_camera.sh: it
# never hides the camera. With MVSIM_SIM=0 the file is not read at all; with the simulated
# cameras listed, lxcam list gives the file's reason and exit 10 and still lists the camera.
#   device_file_check.sh LXCAM
set -uo pipefail
lxcam=$1
key="Fake $LXCAM_FAKE_SERIAL"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs lxcam with the given environment words before it; sets status, out and err.
run() {
    local -a environment=()
    while [[ "$1" == *=* ]]; do
        environment+=("$1")
        shift
    done
    status=0
    env "${environment[@]}" "$lxcam" "$@" >"$folder/out" 2>"$folder/err" || status=$?
    out=$(<"$folder/out")
    err=$(<"$folder/err")
}

broken="$folder/broken.ini"
printf '[camera]\nmodel = Line\nserial = L1\ntransport = gige\nwidth = 8\nheight = 8\npixel_type = sepia\n' >"$broken"
good="$folder/good.ini"
printf '[camera]\nmodel = Line\nserial = L1\ntransport = gige\nwidth = 8\nheight = 8\npixel_type = mono8\n' >"$good"

for file in /nonexistent "$broken" "$folder"; do
    # MVSIM_SIM=0, as with_fake_camera.sh sets it: the file is not read.
    run MVSIM_DEVICES="$file" list
    ((status == 0)) || fail "MVSIM_SIM=0 MVSIM_DEVICES=$file: exit $status: $err"
    grep -qF "1  $key" <<<"$out" || fail "MVSIM_SIM=0 MVSIM_DEVICES=$file: $key not listed: $out"
    grep -qF "MVSIM_DEVICES" <<<"$err" && fail "MVSIM_SIM=0 MVSIM_DEVICES=$file: $err"
    run MVSIM_DEVICES="$file" grab "$key" --frames 2 --no-progress
    ((status == 0)) || fail "MVSIM_SIM=0 MVSIM_DEVICES=$file: grab: exit $status: $err"

    # Simulated cameras listed: the reason and exit 10 stay, and the GenICam camera is listed.
    run MVSIM_SIM=1 MVSIM_DEVICES="$file" list
    ((status == 10)) || fail "MVSIM_SIM=1 MVSIM_DEVICES=$file: exit $status, not 10: $err"
    grep -qF "MVSIM_DEVICES=$file: " <<<"$err" || fail "MVSIM_DEVICES=$file: no reason: $err"
    grep -qF "1  $key" <<<"$out" || fail "MVSIM_SIM=1 MVSIM_DEVICES=$file: $key not listed: $out"
done

# A usable file: its camera first, then the GenICam one.
run MVSIM_SIM=1 MVSIM_DEVICES="$good" list
((status == 0)) || fail "good file: exit $status: $err"
grep -qF "1  Line L1" <<<"$out" && grep -qF "2  $key" <<<"$out" || fail "good file: $out"
echo "device file checks passed"
