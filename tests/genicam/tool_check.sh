#!/usr/bin/env bash
# The lxcam host tool against the emulator, run inside with_fake_camera.sh: it lists the camera
# by its key, then grabs in free run and with software triggers (a missed trigger fails).
#   tool_check.sh LXCAM
set -euo pipefail
lxcam=$1
key="Fake $LXCAM_FAKE_SERIAL"

list=$("$lxcam" list)
echo "$list"
if ! grep -qF "$key" <<<"$list"; then
    echo "FAIL: \"$key\" is not listed" >&2
    exit 1
fi
"$lxcam" grab "$key" --frames 10 --no-progress
"$lxcam" grab "$key" --mode software --frames 5 --no-progress

# A GenICam camera has no simulated line: --line-rate is refused instead of counting the pulses
# that never left the tool as missed triggers.
status=0
err=$("$lxcam" grab "$key" --mode hardware --line-rate 10 --frames 2 --no-progress 2>&1) || status=$?
if ((status != 2)) || ! grep -qF "not a simulated camera" <<<"$err"; then
    echo "FAIL: --line-rate on a GenICam camera: exit $status, $err" >&2
    exit 1
fi
