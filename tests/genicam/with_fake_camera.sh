#!/usr/bin/env bash
# Runs one test command against arv-fake-gv-camera-0.8, a GigE Vision camera emulator, inside a
# private network namespace that holds nothing but loopback: the emulator listens on
# 127.0.0.1, the stand-in reaches it by unicast only (MVSIM_GENICAM=127.0.0.1), and no packet
# can leave the machine. The emulator is stopped when the command ends, also when it fails.
#
#   with_fake_camera.sh [--lost-ratio N] SERIAL COMMAND [ARGUMENTS...]
#
# --lost-ratio N: the emulator drops N of every thousand stream packets (it resends none).
# The command sees MVSIM_GENICAM=127.0.0.1, MVSIM_SIM=0 (no simulated cameras),
# LXCAM_FAKE_SERIAL=SERIAL, LXCAM_FAKE_LOST_RATIO=N (0 without the option), and the emulator's
# process id LXCAM_FAKE_PID (tests that kill the camera kill that one, never one found by name)
# and its log file LXCAM_FAKE_LOG. Exit status 77
# means skipped: the emulator or a private network namespace is not available here. With
# CI=true those are failures instead.
set -u
here=$(cd "$(dirname "$0")" && pwd)

unavailable() {
    if [[ "${CI:-}" == true ]]; then
        echo "FAIL: $1 (CI=true: the GenICam integration tests must run)" >&2
        exit 1
    fi
    echo "SKIP: $1" >&2
    exit 77
}

lost=0
if [[ "${1:-}" == --lost-ratio ]]; then
    lost=${2:-}
    shift 2
fi
if (($# < 2)) || [[ ! "$lost" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [--lost-ratio N] SERIAL COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

if [[ -z "${LXCAM_PRIVATE_NETNS:-}" ]]; then
    command -v arv-fake-gv-camera-0.8 >/dev/null ||
        unavailable "arv-fake-gv-camera-0.8 is not installed (Debian package aravis-tools)"
    command -v unshare >/dev/null || unavailable "unshare is not installed (util-linux)"
    command -v ip >/dev/null || unavailable "ip is not installed (iproute2)"
    # As root a plain network namespace; otherwise one inside a user namespace, where allowed.
    if unshare -n true 2>/dev/null; then
        namespace=(unshare -n)
    elif unshare -rn true 2>/dev/null; then
        namespace=(unshare -rn)
    else
        unavailable "no private network namespace can be made here (needs root or user namespaces)"
    fi
    # --kill-child: should this script be killed (a ctest timeout), the shell inside goes too.
    LXCAM_PRIVATE_NETNS=1 exec "${namespace[@]}" --fork --kill-child=TERM \
        "$here/$(basename "$0")" --lost-ratio "$lost" "$@"
fi

# Inside the namespace.
ip link set lo up || exit 1
links=$(ip -o link show | awk -F': ' '{print $2}')
if [[ "$links" != lo ]]; then
    echo "FAIL: the network namespace holds more than loopback: $links" >&2
    exit 1
fi

serial=$1
shift
log=$(mktemp)
# --pdeathsig: the emulator dies with this shell, however the shell ends.
setpriv --pdeathsig KILL arv-fake-gv-camera-0.8 -i 127.0.0.1 -s "$serial" -r "$lost" \
    >"$log" 2>&1 &
emulator=$!
command=
cleanup() {
    [[ -n "$command" ]] && kill "$command" 2>/dev/null
    kill "$emulator" 2>/dev/null
    wait 2>/dev/null
    rm -f "$log"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Ready once its GVCP port is bound.
ready=
for _ in $(seq 100); do
    if ! kill -0 "$emulator" 2>/dev/null; then
        echo "FAIL: arv-fake-gv-camera-0.8 ended at start:" >&2
        cat "$log" >&2
        exit 1
    fi
    if [[ -n "$(ss -Hlun 'sport = :3956')" ]]; then
        ready=1
        break
    fi
    sleep 0.1
done
if [[ -z "$ready" ]]; then
    echo "FAIL: arv-fake-gv-camera-0.8 did not bind the GVCP port within 10 s" >&2
    exit 1
fi

# Under ThreadSanitizer, the libraries below the provider are not ours to check (tsan.supp).
# Quoted for the sanitizers' option parser: the checkout may lie beneath a blank.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions='$here/tsan.supp'"
# In the background, so that a signal reaches the traps at once rather than after the command.
MVSIM_GENICAM=127.0.0.1 MVSIM_SIM=0 LXCAM_FAKE_SERIAL="$serial" LXCAM_FAKE_LOST_RATIO="$lost" \
    LXCAM_FAKE_PID="$emulator" LXCAM_FAKE_LOG="$log" setpriv --pdeathsig TERM "$@" &
command=$!
wait "$command"
status=$?
command=
exit $status
