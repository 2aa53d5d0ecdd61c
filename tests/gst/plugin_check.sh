#!/usr/bin/env bash
# gst-inspect-1.0 of the lxcam plug-in in FOLDER: its own checks pass, and it shows each of
# lxcamsrc's properties. The registry lies in a fresh temporary folder.
#   plugin_check.sh FOLDER
set -euo pipefail
folder=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_REGISTRY=$work/registry.bin GST_PLUGIN_PATH=$folder
gst-inspect-1.0 lxcam >"$work/plugin.out" 2>"$work/plugin.err" ||
    { cat "$work/plugin.err" >&2; echo "FAIL: gst-inspect-1.0 lxcam" >&2; exit 1; }
gst-inspect-1.0 lxcamsrc >"$work/element.out" 2>&1 ||
    { cat "$work/element.out" >&2; echo "FAIL: gst-inspect-1.0 lxcamsrc" >&2; exit 1; }
if grep -q CRITICAL "$work/plugin.err" "$work/element.out"; then
    echo "FAIL: gst-inspect-1.0 printed assertion failures" >&2
    exit 1
fi
for property in camera module plugins family mode trigger-rate line-rate exposure gain \
    white-balance queue stats num-buffers do-timestamp; do
    grep -q "^  $property  *:" "$work/element.out" ||
        { echo "FAIL: lxcamsrc shows no property $property" >&2; exit 1; }
done
grep -q "is-live\|Source/Video" "$work/element.out"
echo "gst-inspect-1.0 lxcamsrc: every property shown"
