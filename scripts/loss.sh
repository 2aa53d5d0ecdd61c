#!/usr/bin/env bash
# Cameras that vanish or lose packets, measured through lxcam against arv-fake-gv-camera-0.8
# inside a private network namespace that holds only loopback (tests/genicam/with_fake_camera.sh):
# the emulator killed during a free-run and a software-trigger grab, Ctrl-C right after a kill,
# a holder killed with SIGKILL, and a stream that loses one packet in a thousand. The figures go
# to docs/reliability.md (section "loss").
#   bash scripts/loss.sh                            5 rounds in each of default, asan, tsan
#   bash scripts/loss.sh --rounds 2 --presets default --no-record
# Needs the packages of scripts/setup.sh; builds lxcam and the module in each preset's folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/record.sh

rounds=5
presets="default asan tsan"
record=1
while (($#)); do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --presets) presets=$2; shift 2 ;;
        --no-record) record=0; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

source scripts/lib/sanitizers.sh
source scripts/lib/clean-env.sh
clean_env

logs=build/loss
mkdir -p "$logs"
with_fake=tests/genicam/with_fake_camera.sh

# Of the values of one figure over the rounds: "median (min-max)", or the one value.
spread() { # FILE NAME
    awk -F'\t' -v name="$2" '$1 == name { print $2 }' "$1" | sort -n | awk '
        { v[NR] = $1 }
        END {
            if (NR == 0) { print "-"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            if (NR == 1 || v[1] == v[NR]) print m; else printf "%s (%s-%s)\n", m, v[1], v[NR]
        }'
}
first() { awk -F'\t' -v name="$2" '$1 == name { print $2; exit }' "$1"; }

rows=()
status=0
for preset in $presets; do
    echo "== loss: $preset, $rounds rounds"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target lxcam lxCam_140 -j 6
    lxcam=build/$preset/bin/lxcam
    figures=$logs/$preset-figures.tsv
    log=$logs/$preset.log
    : >"$figures"
    : >"$log"
    result=passed
    for round in $(seq "$rounds"); do
        echo "-- round $round" >>"$log"
        "$with_fake" "LXC-LOSS-$(printf %04d "$round")" tests/genicam/loss_check.sh "$lxcam" \
            --figures "$figures" >>"$log" 2>&1 || { result=FAILED; status=1; }
        "$with_fake" --lost-ratio 1 "LXC-LOSSY-$(printf %04d "$round")" \
            tests/genicam/packet_loss_check.sh "$lxcam" --figures "$figures" >>"$log" 2>&1 ||
            { result=FAILED; status=1; }
    done
    reports=$(sanitizer_reports "$log")
    ((reports == 0)) || { result=FAILED; status=1; }
    tail -n 3 "$log"
    sum() { awk -F'\t' -v name="$1" '$1 == name { s += $2 } END { print s + 0 }' "$figures"; }
    rows+=("| $preset | $rounds | $(spread "$figures" freerun.exit_ms) | $(spread "$figures" software.exit_ms) | $(spread "$figures" interrupt.exit_ms) | $(spread "$figures" freerun.frames) | $(sum freerun.resent) | $(first "$figures" holder.reason) | $(spread "$figures" holder.freed_ms) | $(sum lossy.frames) | $(sum lossy.incomplete) | $(sum lossy.missing) | $(sum lossy.resent) | $(sum lossy.gaps) | $reports | $result |")
done

new_temp body
{
    echo "## Camera loss and packet loss"
    echo
    echo "Run: $(machine_line)."
    echo "Command: \`bash scripts/loss.sh --rounds $rounds --presets \"$presets\"\`; Aravis $(pkg-config --modversion aravis-0.8 2>/dev/null || echo '?'), arv-fake-gv-camera-0.8 on 127.0.0.1 in a private network namespace."
    echo
    echo "Times in ms, as median (min-max) over the rounds. *Kill to exit*: from the SIGKILL of the emulator, once frames flow, to the end of \`lxcam grab\` with exit code 9 (goal: at most 2000 ms), in free run (\`--seconds 60\`) and in software trigger (\`--frames 1000000\`); *Ctrl-C after a kill*: SIGINT 200 ms after the kill, before the loss was noticed. *Dead holder*: an lxcam holding the camera (grabbing in hardware-trigger mode, waiting for line 0) is killed with SIGKILL; the next \`lxcam grab\` right away is refused with exit 5 and this reason, and one 3.5 s later opens and grabs (the emulator's heartbeat timeout is 3 s, and it restarts that timer at every packet from anyone). *Packet loss*: \`-r 1\` (one stream packet in a thousand dropped, no resend), \`grab --frames 60\` per round, totals over the rounds: every frame delivered was complete; incomplete ones were counted, not delivered."
    echo
    echo "| Preset | Rounds | Kill to exit, free run | Kill to exit, software trigger | Ctrl-C after a kill | Frames before the loss (free run) | Packets resent before the loss | Dead holder: refusal | Dead holder: opened after | Packet loss: frames delivered | incomplete (not delivered) | packets missing | packets resent | frames never arrived | Sanitizer reports | Result |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
} >"$body"
record_or_print loss "$body" "$record" "== docs/reliability.md, section loss, updated"
exit $status
