#!/usr/bin/env bash
# Runs one test command against arv-fake-gv-camera-0.8, a GigE Vision camera emulator, inside a
# private network namespace that holds nothing but loopback: the emulator listens on
# 127.0.0.1, the stand-in reaches it by unicast only (MVSIM_GENICAM=127.0.0.1), and no packet
# can leave the machine. The emulator is stopped when the command ends, also when it fails.
#
#   with_fake_camera.sh [--lost-ratio N] [--cameras N] SERIAL COMMAND [ARGUMENTS...]
#
# --lost-ratio N: the emulator drops N of every thousand stream packets (it resends none).
# --cameras N: N emulators (1 to 9), on 127.0.0.1 ... 127.0.0.N (the namespace's loopback gets
# those addresses, which the emulator wants on an interface), with the serials SERIAL-1 ...
# SERIAL-N; MVSIM_GENICAM lists them all, LXCAM_FAKE_SERIALS and LXCAM_FAKE_PIDS name them
# (blank-separated, in address order) and LXCAM_FAKE_SERIAL / LXCAM_FAKE_PID the first.
# The command sees MVSIM_GENICAM=127.0.0.1, MVSIM_SIM=0 (no simulated cameras),
# LXCAM_FAKE_SERIAL=SERIAL, LXCAM_FAKE_LOST_RATIO=N (0 without the option), and the emulator's
# process id LXCAM_FAKE_PID (tests that kill the camera kill that one, never one found by name)
# and its log file LXCAM_FAKE_LOG. Exit status 77
# means skipped: the emulator or a private network namespace is not available here. With
# CI=true those are failures instead.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# The command gets the stand-in settings below and none of the calling shell's.
# shellcheck source=scripts/lib/clean-env.sh
source "$here/../../scripts/lib/clean-env.sh"
clean_env

unavailable() {
    if [[ "${CI:-}" == true ]]; then
        echo "FAIL: $1 (CI=true: the GenICam integration tests must run)" >&2
        exit 1
    fi
    echo "SKIP: $1" >&2
    exit 77
}

lost=0 cameras=1
while [[ "${1:-}" == --lost-ratio || "${1:-}" == --cameras ]]; do
    if [[ "$1" == --lost-ratio ]]; then lost=${2:-}; else cameras=${2:-}; fi
    shift 2
done
if (($# < 2)) || [[ ! "$lost" =~ ^[0-9]+$ ]] || [[ ! "$cameras" =~ ^[1-9]$ ]]; then
    echo "usage: $0 [--lost-ratio N] [--cameras N] SERIAL COMMAND [ARGUMENTS...]" >&2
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
        "$here/$(basename "$0")" --lost-ratio "$lost" --cameras "$cameras" "$@"
fi

# Inside the namespace.
ip link set lo up || exit 1
for ((i = 2; i <= cameras; i++)); do
    ip addr add "127.0.0.$i/8" dev lo || exit 1
done
links=$(ip -o link show | awk -F': ' '{print $2}')
if [[ "$links" != lo ]]; then
    echo "FAIL: the network namespace holds more than loopback: $links" >&2
    exit 1
fi

serial=$1
shift
logs=() emulators=() serials=() addresses='' command=''
cleanup() {
    [[ -n "$command" ]] && kill "$command" 2>/dev/null
    for pid in "${emulators[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    for file in "${logs[@]}"; do rm -f "$file"; done
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
for ((i = 1; i <= cameras; i++)); do
    address=127.0.0.$i
    name=$serial
    ((cameras == 1)) || name=$serial-$i
    log=$(mktemp)
    logs+=("$log")
    # --pdeathsig: the emulator dies with this shell, however the shell ends.
    setpriv --pdeathsig KILL arv-fake-gv-camera-0.8 -i "$address" -s "$name" -r "$lost" \
        >"$log" 2>&1 &
    emulators+=($!)
    serials+=("$name")
    addresses+=${addresses:+,}$address
done

# Ready once each has bound its GVCP port.
for ((i = 0; i < cameras; i++)); do
    ready=
    for _ in $(seq 100); do
        if ! kill -0 "${emulators[i]}" 2>/dev/null; then
            echo "FAIL: arv-fake-gv-camera-0.8 on 127.0.0.$((i + 1)) ended at start:" >&2
            cat "${logs[i]}" >&2
            exit 1
        fi
        if ss -Hlun 'sport = :3956' | grep -qF "127.0.0.$((i + 1)):3956"; then
            ready=1
            break
        fi
        sleep 0.1
    done
    if [[ -z "$ready" ]]; then
        echo "FAIL: arv-fake-gv-camera-0.8 on 127.0.0.$((i + 1)) did not bind the GVCP port" \
            "within 10 s" >&2
        exit 1
    fi
done

# Under ThreadSanitizer, the libraries below the provider are not ours to check (tsan.supp).
# Quoted: the sanitizers split their options at blanks, and the checkout's path may hold one.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions='$here/tsan.supp'"
# In the background, so that a signal reaches the traps at once rather than after the command.
MVSIM_GENICAM=$addresses MVSIM_SIM=0 LXCAM_FAKE_SERIAL="${serials[0]}" \
    LXCAM_FAKE_LOST_RATIO="$lost" LXCAM_FAKE_PID="${emulators[0]}" LXCAM_FAKE_LOG="${logs[0]}" \
    LXCAM_FAKE_SERIALS="${serials[*]}" LXCAM_FAKE_PIDS="${emulators[*]}" \
    setpriv --pdeathsig TERM "$@" &
command=$!
wait "$command"
status=$?
command=
exit $status
