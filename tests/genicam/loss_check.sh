#!/usr/bin/env bash
# A camera that vanishes, comes back, or stays held by a holder that died, through lxcam against
# the emulator. Run inside with_fake_camera.sh, which started the emulator (LXCAM_FAKE_PID):
#   loss_check.sh LXCAM [--figures FILE]
# Each scenario kills or restarts only emulators this script (or with_fake_camera.sh) started.
# With --figures, the measured figures go to FILE as "name<TAB>value" lines.
#
# 1. free run: the emulator is killed during `grab --seconds 60`: exit 9 within the bound, the
#    loss line, JSON stopReason "lost" and the frames before the loss; then the same during
#    `record`, with the leak checker of a sanitizer build on: a lost camera ends cleanly too;
# 2. the emulator is restarted on the same address: a new grab opens it and grabs;
# 3. software trigger: the same kill during `grab --mode software`;
# 4. Ctrl-C right after a kill, before the loss is noticed, acts at once;
# 5. the holder (waiting for a hardware trigger) is killed with SIGKILL: the camera refuses
#    others (exit 5, held by another controller) until its heartbeat timeout has passed, then
#    opens and grabs;
# 6. the same with a holder that was streaming (free run) when it was killed.
set -euo pipefail
lxcam=$1
shift
figures=/dev/null
if [[ "${1:-}" == --figures ]]; then
    figures=$2
    shift 2
fi
key="Fake $LXCAM_FAKE_SERIAL"
# The bound on kill-to-exit: 2 s is the goal; sanitizer builds on a loaded machine get room.
bound_ms=${LXCAM_LOSS_BOUND_MS:-4000}
work=
emulator=
lxpid=
cleanup() {
    [[ -n "$lxpid" ]] && kill -9 "$lxpid" 2>/dev/null
    [[ -n "$emulator" ]] && kill -9 "$emulator" 2>/dev/null
    wait 2>/dev/null
    [[ -z "$work" ]] || rm -rf "$work"
}
trap cleanup EXIT
work=$(mktemp -d)
emulator=$LXCAM_FAKE_PID

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.err "$work"/*.out "$work"/emulator.log; do
        [[ -s "$f" ]] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
}
figure() { printf '%s\t%s\n' "$1" "$2" >>"$figures"; }
now_ms() { date +%s%3N; }
json_field() { # FILE NAME: a number, string or null of the summary's top level
    sed -n "s/.*\"$2\":\(\"[^\"]*\"\|[-0-9.e]*\|null\).*/\1/p" "$1" | tr -d '"'
}

# The runs that lose their camera end with Aravis' threads for it still running (the teardown
# that would end them is left to a worker the process does not wait for). The leak checker of
# this toolchain's AddressSanitizer has been seen failing to walk such a thread at exit ("Tracer
# caught signal 11"), so the grabs keep every AddressSanitizer check but that one; the record
# run (leak_checked_run) keeps the leak checker on, so that what the provider leaves to that
# worker is still seen to be owned at exit. ThreadSanitizer's own pause of 1 s before exiting is
# left out of the times measured here.
no_pause="TSAN_OPTIONS=${TSAN_OPTIONS:+$TSAN_OPTIONS:}atexit_sleep_ms=0"
lost_run=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$no_pause")
leak_checked_run=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1" "$no_pause")

# Waits until the grab's stderr shows a frame (the module's per-frame line).
wait_for_frames() { # ERRFILE
    for _ in $(seq 600); do
        grep -q "image get" "$1" 2>/dev/null && return 0
        kill -0 "$lxpid" 2>/dev/null || fail "lxcam ended before its first frame"
        sleep 0.05
    done
    fail "no frame within 30 s"
}

start_emulator() {
    setpriv --pdeathsig KILL arv-fake-gv-camera-0.8 -i 127.0.0.1 -s "$LXCAM_FAKE_SERIAL" \
        >"$work/emulator.log" 2>&1 &
    emulator=$!
    for _ in $(seq 100); do
        [[ -n "$(ss -Hlun 'sport = :3956')" ]] && return 0
        sleep 0.1
    done
    fail "the emulator did not come back within 10 s"
}

kill_emulator() {
    kill -9 "$emulator"
    wait "$emulator" 2>/dev/null || true
    emulator=
}

# killed_during NAME COMMAND...: starts COMMAND (an lxcam run), kills the emulator once frames
# flow, checks the lost ending, and records the figures under NAME.
killed_during() {
    local name=$1
    shift
    "$@" --json --no-progress --verbose >"$work/$name.out" 2>"$work/$name.err" &
    lxpid=$!
    wait_for_frames "$work/$name.err"
    sleep 0.5
    local killed
    killed=$(now_ms)
    kill_emulator
    local status=0
    wait "$lxpid" || status=$?
    local took=$(($(now_ms) - killed))
    lxpid=
    ((status == 9)) || fail "$name: exit $status after the camera was killed, not 9"
    ((took <= bound_ms)) || fail "$name: lxcam took $took ms to end after the kill"
    grep -qE '^lxcam: camera lost after [0-9]+ frames? \([0-9]+\.[0-9]{2} s into the grab\)$' \
        "$work/$name.err" || fail "$name: no loss line"
    [[ "$(json_field "$work/$name.out" stopReason)" == lost ]] || fail "$name: stopReason"
    local frames lost_after
    frames=$(json_field "$work/$name.out" frames)
    lost_after=$(json_field "$work/$name.out" lostAfterFrames)
    [[ "$frames" == "$lost_after" && "$frames" -ge 1 ]] ||
        fail "$name: frames $frames, lostAfterFrames $lost_after"
    echo "$name: exit 9 ${took} ms after the kill, $frames frames before the loss"
    figure "$name.exit_ms" "$took"
    figure "$name.frames" "$frames"
    figure "$name.lost_at_s" "$(json_field "$work/$name.out" lostAtSeconds)"
    figure "$name.resent" "$(sed -n 's/.*"resentPackets":\([0-9]*\).*/\1/p' "$work/$name.out")"
}

# grab_then_kill NAME ARGS...: killed_during a grab with ARGS.
grab_then_kill() {
    local name=$1
    shift
    killed_during "$name" "${lost_run[@]}" "$lxcam" grab "$key" "$@"
}

# 1, 2: free run, then the camera back on the same address.
grab_then_kill freerun --seconds 60
start_emulator
killed_during record "${leak_checked_run[@]}" "$lxcam" record "$key" "$work/recording" --seconds 60
start_emulator
"$lxcam" grab "$key" --frames 5 --timeout 20000 --no-progress >"$work/reopen.out" 2>"$work/reopen.err" ||
    fail "the restarted emulator did not grab"
echo "reopen: the restarted emulator grabs"

# 3: software trigger.
grab_then_kill software --mode software --frames 1000000
start_emulator

# 4: Ctrl-C 0.2 s after the kill, before the watchdog can have noticed the loss.
"${lost_run[@]}" "$lxcam" grab "$key" --seconds 60 --json --no-progress --verbose \
    >"$work/interrupt.out" 2>"$work/interrupt.err" &
lxpid=$!
wait_for_frames "$work/interrupt.err"
killed=$(now_ms)
kill_emulator
sleep 0.2
kill -INT "$lxpid"
status=0
wait "$lxpid" || status=$?
took=$(($(now_ms) - killed))
lxpid=
((status == 9 || status == 130)) || fail "interrupt: exit $status"
((took <= bound_ms)) || fail "interrupt: lxcam took $took ms to end after the kill"
echo "interrupt: exit $status ${took} ms after the kill (Ctrl-C 200 ms after it)"
figure interrupt.exit_ms "$took"
figure interrupt.status "$status"
start_emulator

# Whether the emulator at 127.0.0.1 still gives a controller its privilege: its CCP (bootstrap
# register 0x0A00) read as memory (GVCP READMEM), which the emulator answers without restarting
# the heartbeat timer that a register read of the CCP restarts. The emulator checks that timer
# at every packet, so the answer says whether the dead holder's privilege has run out by now.
# Answers 0 (held or no answer) or 1 (free).
control_free() {
    local ccp
    exec 5<>/dev/udp/127.0.0.1/3956 || return 1
    # Key 0x42, ack wanted, READMEM (0x0084), 8 bytes: address 0x0A00, 4 bytes of it. In one
    # write, as one datagram (printf alone may write it in pieces).
    printf '\x42\x01\x00\x84\x00\x08\x00\x01\x00\x00\x0a\x00\x00\x00\x00\x04' |
        dd bs=16 count=1 iflag=fullblock status=none >&5
    # The ack: 8 bytes of header, the address, then the 4 bytes read.
    ccp=$(timeout 0.5 head -c 16 <&5 | od -An -v -tx1 | tr -d ' \n')
    exec 5<&-
    [[ ${#ccp} == 32 && ${ccp:24:8} == 00000000 ]]
}

# 5, 6: a holder killed without leaving control; the camera keeps it until its heartbeat
# timeout (GevHeartbeatTimeout, 3 s on the emulator). The emulator restarts that timer at every
# register read of its CCP from anyone, which every open does, so after the first refused try
# this one asks without restarting it (control_free) until the privilege has run out. The dead holder left the camera acquiring, streaming to its own port (or waiting for line
# 0 to do so); the emulator resumes that acquisition for the next controller, so the next grab
# gets frames only because the open stops it first.
# holder_killed NAME ARGS...: a holder grabbing with ARGS is killed once it holds the camera
# (once its frames flow, for a free-run holder), and the figures go under NAME.
holder_killed() {
    local name=$1
    shift
    "$lxcam" grab "$key" "$@" --no-progress --verbose >/dev/null 2>"$work/$name.err" &
    lxpid=$!
    local ready="Successfully open camera"
    [[ " $* " == *" --mode hardware "* ]] || ready="image get"
    for _ in $(seq 600); do
        grep -q "$ready" "$work/$name.err" && break
        kill -0 "$lxpid" 2>/dev/null || fail "$name: the holder ended before it held the camera"
        sleep 0.05
    done
    sleep 0.5 # past IStartCamera
    kill -0 "$lxpid" 2>/dev/null || fail "$name: the holder ended before it held the camera"
    kill -9 "$lxpid"
    wait "$lxpid" 2>/dev/null || true
    lxpid=
    local killed status=0
    killed=$(now_ms)
    "$lxcam" grab "$key" --frames 1 --no-progress >"$work/$name.refused.out" \
        2>"$work/$name.refused.err" || status=$?
    ((status == 5)) || fail "$name: right after the holder's death: exit $status, not 5"
    local reason
    reason=$(sed -n 's/^lxcam: the camera is //p' "$work/$name.refused.err")
    [[ "$reason" == "held by another controller"* ]] || fail "$name: refusal reason: '$reason'"
    local free=
    for _ in $(seq 300); do
        control_free && free=1 && break
        sleep 0.1
    done
    [[ -n $free ]] || fail "$name: the camera kept the dead holder's privilege for 30 s"
    status=0
    "$lxcam" grab "$key" --mode software --frames 1 --timeout 20000 --no-progress \
        >"$work/$name.after.out" 2>"$work/$name.after.err" || status=$?
    ((status == 0)) || fail "$name: once the dead holder's privilege ran out: exit $status"
    local freed=$(($(now_ms) - killed))
    echo "$name killed: refused at once ('$reason'), opened $freed ms after the kill"
    figure "$name.reason" "$reason"
    figure "$name.freed_ms" "$freed"
}

holder_killed holder --mode hardware --timeout 60000
holder_killed streaming_holder --seconds 60
