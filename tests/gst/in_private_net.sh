#!/usr/bin/env bash
# Runs a command inside a private network namespace that holds nothing but loopback, so that
# what it sends over the network cannot leave the machine. Exit status 77 means skipped: no
# such namespace can be made here (with CI=true that is a failure instead).
#   in_private_net.sh COMMAND [ARGUMENTS...]
set -u
if [[ -z "${LXCAM_PRIVATE_NET:-}" ]]; then
    if unshare -n true 2>/dev/null; then
        namespace=(unshare -n)
    elif unshare -rn true 2>/dev/null; then
        namespace=(unshare -rn)
    elif [[ "${CI:-}" == true ]]; then
        echo "FAIL: no private network namespace can be made here" >&2
        exit 1
    else
        echo "SKIP: no private network namespace can be made here" >&2
        exit 77
    fi
    LXCAM_PRIVATE_NET=1 exec "${namespace[@]}" --fork --kill-child=TERM "$0" "$@"
fi
ip link set lo up || exit 1
links=$(ip -o link show | awk -F': ' '{print $2}')
if [[ "$links" != lo ]]; then
    echo "FAIL: the network namespace holds more than loopback: $links" >&2
    exit 1
fi
exec "$@"
