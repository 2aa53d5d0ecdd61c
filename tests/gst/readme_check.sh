#!/usr/bin/env bash
# The README's GStreamer pipelines, as written, with the plug-in of the build tree, inside a
# private network namespace (in_private_net.sh) in a fresh temporary folder: the screen is
# GStreamer's fakesink, the receiving machine this one's loopback, and each stream ends after a
# few frames. Each pipeline must end of itself with exit 0.
#   readme_check.sh README PLUGIN_FOLDER
set -euo pipefail
readme=$1
GST_PLUGIN_PATH=$(cd "$2" && pwd)
export GST_PLUGIN_PATH
work=$(mktemp -d)
receiver=
cleanup() {
    [[ -z "$receiver" ]] || kill "$receiver" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export GST_REGISTRY=$work/registry.bin
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mapfile -t pipelines < <(sed -n '/^## GStreamer$/,/^## /p' "$readme" | grep '^gst-launch-1.0 ')
((${#pipelines[@]} == 4)) || fail "the README's GStreamer section shows ${#pipelines[@]} pipelines, not 4"
# No screen and no other machine here; a live stream otherwise runs until stopped.
adapt() {
    sed -e 's/autovideosink/identity eos-after=5 ! fakesink/' -e 's/host=RECEIVER/host=127.0.0.1/' \
        <<<"$1"
}
run() { # NAME PIPELINE
    local line
    line=$(adapt "$2")
    (cd "$work" && timeout 60 bash -c "$line -q") >"$work/$1.log" 2>&1 ||
        { cat "$work/$1.log" >&2; fail "$1: $line"; }
}

run show "${pipelines[0]}"
run png "${pipelines[1]}"
count=$(find "$work" -name 'frame-*.png' | wc -l)
((count == 10)) || fail "the PNG pipeline wrote $count files, not 10"

receive=$(adapt "${pipelines[3]}")
(cd "$work" && timeout 60 bash -c "$receive -q") >"$work/receive.log" 2>&1 &
receiver=$!
send=$(adapt "${pipelines[2]}")
(cd "$work" && timeout 60 bash -c "$send -q") >"$work/send.log" 2>&1 &
sender=$!
wait "$receiver" || { cat "$work/receive.log" "$work/send.log" >&2; fail "receive: $receive"; }
receiver=
kill "$sender" 2>/dev/null || true
echo "PASS: the README's ${#pipelines[@]} GStreamer pipelines run as written"
