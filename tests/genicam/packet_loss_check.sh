#!/usr/bin/env bash
# Packet loss through lxcam: run inside `with_fake_camera.sh --lost-ratio 1`, where the emulator
# drops one stream packet in a thousand and resends none, so that about one 512x512 frame in six
# stays incomplete. The grab still gets every frame it asked for, all of them complete (the
# incomplete ones are counted, never delivered), and the summary counts what was lost. No whole
# frame can vanish there (a frame has some 190 packets), so no frame id may count as one that
# never arrived but for want of a free buffer (underruns).
# Inside `with_fake_camera.sh --lost-ratio 200` (a fifth of the packets lost) only that: no
# frame stays complete, and many buffers lose their leader, whose frame id Aravis then leaves as
# that of the buffer's frame before; those frames arrived all the same.
#   packet_loss_check.sh LXCAM [--figures FILE]
set -euo pipefail
lxcam=$1
figures=/dev/null
[[ "${2:-}" == --figures ]] && figures=$3
frames=60
out=$(mktemp)
trap 'rm -f "$out"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
stat() { sed -n "s/.*\"stream\":{[^}]*\"$1\":\([0-9]*\).*/\1/p" "$out"; }
no_frame_vanished() { # WHAT: the summary in $out counts no frame gap beyond the underruns
    local gaps underruns
    gaps=$(stat frameGaps)
    underruns=$(stat underruns)
    ((gaps <= underruns)) ||
        fail "$1: $gaps frame ids counted as never arrived, with $underruns underruns"
}

if ((${LXCAM_FAKE_LOST_RATIO:-0} >= 100)); then
    status=0
    "$lxcam" grab "Fake $LXCAM_FAKE_SERIAL" --seconds 3 --json --no-progress >"$out" || status=$?
    cat "$out"
    ((status == 7)) || fail "heavy loss: exit $status, not 7 (no complete frame)"
    incomplete=$(stat incomplete)
    ((incomplete >= 20)) || fail "heavy loss: only $incomplete incomplete frames in 3 s"
    no_frame_vanished "heavy loss"
    echo "heavy packet loss: $incomplete incomplete frames, none counted as never arrived"
    exit 0
fi

"$lxcam" grab "Fake $LXCAM_FAKE_SERIAL" --frames "$frames" --json --no-progress >"$out"
cat "$out"
got=$(sed -n 's/.*"frames":\([0-9]*\).*/\1/p' "$out")
completed=$(stat completed)
incomplete=$(stat incomplete)
missing=$(stat missingPackets)
resent=$(stat resentPackets)
((got == frames)) || fail "$got frames delivered, not $frames"
((completed >= got)) || fail "$completed completed frames for $got delivered"
# With p = 1 - (1 - 1/1000)^packets per frame near 1/6, none in 60 frames is a chance of 1e-5.
((incomplete >= 1)) || fail "no incomplete frame counted"
((missing >= incomplete)) || fail "$missing missing packets for $incomplete incomplete frames"
((resent == 0)) || fail "the emulator resends nothing, yet $resent packets were resent"
no_frame_vanished "free run"
echo "packet loss: $got frames delivered, $incomplete incomplete, $missing packets missing"

# Software triggers on the same link: each trigger brings a frame or one the stream counted
# incomplete, which is no missed trigger, and the run ends once all are answered (exit 0, no
# wait for the timeout). With 30 triggers, no incomplete frame at all is a chance of 0.4 %.
triggers=30
"$lxcam" grab "Fake $LXCAM_FAKE_SERIAL" --mode software --frames "$triggers" --json \
    --no-progress >"$out"
cat "$out"
field() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" "$out"; }
sent=$(field triggersSent)
missed=$(field missedTriggers)
got=$(field frames)
incomplete=$(stat incomplete)
((sent == triggers)) || fail "$sent triggers sent, not $triggers"
((missed == 0)) || fail "$missed missed triggers counted on a link that only loses packets"
((got + incomplete >= sent)) || fail "$got frames and $incomplete incomplete for $sent triggers"
echo "software triggers: $sent sent, $got frames, $incomplete incomplete, $missed missed"
printf 'lossy.frames\t%s\nlossy.completed\t%s\nlossy.incomplete\t%s\nlossy.missing\t%s\nlossy.resent\t%s\nlossy.gaps\t%s\n' \
    "$got" "$completed" "$incomplete" "$missing" "$resent" "$(stat frameGaps)" >>"$figures"
