#!/usr/bin/env bash
# lxcam-view streaming a GigE Vision camera (the Aravis emulator) that is killed: the viewer
# says the camera is lost, stays up, and closes cleanly on SIGTERM with the report. Run inside
# tests/genicam/with_fake_camera.sh, which started the emulator (LXCAM_FAKE_PID):
#   genicam_loss_check.sh LXCAM_VIEW
set -euo pipefail
viewer=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-view-loss.$$.XXXX")
vpid=""
cleanup() {
    if [[ -n $vpid ]]; then kill -9 "$vpid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    tail -n 20 "$work/err" >&2 || true
    exit 1
}
now_ms() { date +%s%3N; }
wait_for() { # PATTERN SECONDS
    for _ in $(seq $(($2 * 20))); do
        grep -q "$1" "$work/err" && return 0
        kill -0 "$vpid" 2>/dev/null || fail "the viewer ended"
        sleep 0.05
    done
    fail "no '$1' within $2 s"
}

# Aravis' threads for a lost camera may outlive the process's end, where this toolchain's
# leak checker cannot walk them (see tests/genicam/loss_check.sh); the other checks stay.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" QT_QPA_PLATFORM=offscreen \
    "$viewer" --camera 1 --start --verbose --report >"$work/report" 2>"$work/err" &
vpid=$!
wait_for "Successfully open camera" 30
sleep 2  # streaming: the report's received count shows the frames
kill "$LXCAM_FAKE_PID"
killed=$(now_ms)
wait_for "lxcam-view: camera lost" 30
echo "loss shown $(($(now_ms) - killed)) ms after the camera was killed"

start=$(now_ms)
kill -TERM "$vpid"
status=0
wait "$vpid" || status=$?
vpid=""
took=$(($(now_ms) - start))
echo "closed $took ms after SIGTERM, exit $status"
((status == 143)) || fail "exit $status after SIGTERM, 143 expected"
((took < 20000)) || fail "closing took $took ms"
grep -q '"lost":true' "$work/report" || fail "the report does not say lost: $(cat "$work/report")"
received=$(sed -n 's/.*"received":\([0-9]*\).*/\1/p' "$work/report")
((received > 0)) || fail "no frame before the loss: $(cat "$work/report")"
echo "ok: $received frames before the loss"
