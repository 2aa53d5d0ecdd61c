#!/usr/bin/env bash
# Shows the module at work on the simulated cameras through the lxcam host tool.
#   bash scripts/demo.sh [BUILD_DIR]     (default build/default, after scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
lxcam="$build/bin/lxcam"
if [[ ! -x $lxcam ]]; then
    echo "demo: $lxcam is missing; build first (bash scripts/setup.sh default)" >&2
    exit 1
fi
# The built-in simulated cameras, whatever the calling shell has set.
source scripts/lib/clean-env.sh
clean_env
out="$build/demo"
mkdir -p "$out"

step() { printf '\n== %s\n$ lxcam %s\n' "$1" "${*:2}"; }
run() { "$lxcam" "$@" --no-progress; }

step "Cameras the module lists" list
"$lxcam" list

step "Free run: 120 frames from camera 1 (GigE, Mono8)" grab 1 --frames 120
run grab 1 --frames 120

step "Software trigger: 20 triggers at 30 Hz on camera 2 (USB, RGB8)" \
    grab 2 --mode software --trigger-rate 30 --frames 20
run grab 2 --mode software --trigger-rate 30 --frames 20

step "Hardware trigger: line 0 pulsed at 25 Hz through the stand-in" \
    grab 1 --mode hardware --line-rate 25 --frames 10
run grab 1 --mode hardware --line-rate 25 --frames 10

step "Trigger overrun: 200 Hz on camera 1, whose sensor needs 15 ms a frame (10 ms exposure, 5 ms readout)" \
    grab 1 --mode software --trigger-rate 200 --frames 40 --timeout 500
status=0
run grab 1 --mode software --trigger-rate 200 --frames 40 --timeout 500 || status=$?
if ((status != 7)); then
    echo "demo: expected exit code 7 (triggers missed), got $status" >&2
    exit 1
fi
echo "(exit code $status: the triggers that came while the camera was busy were missed)"

step "Properties: exposure, gain and white balance through ISetProperty" \
    grab 2 --exposure 20000 --gain 5 --white-balance 1100,1024,1500 --frames 10
run grab 2 --exposure 20000 --gain 5 --white-balance 1100,1024,1500 --frames 10
step "Properties: an exposure beyond the camera's range is refused" \
    grab 2 --exposure 5000000 --frames 10
status=0
run grab 2 --exposure 5000000 --frames 10 || status=$?
if ((status != 8)); then
    echo "demo: expected exit code 8 (property refused), got $status" >&2
    exit 1
fi
echo "(exit code $status: the camera refused the value, the grab still ran)"

png="$(cd "$out" && pwd)/lxcam-demo-usb.png"
step "Saved frame: the 5th software-triggered frame of camera 2" \
    grab 2 --mode software --frames 5 --save "$png" --json
run grab 2 --mode software --frames 5 --save "$png" --json
echo "PNG written: $png"

# The GStreamer source, where the plug-in was built: one PNG per frame, as the README shows.
gstdir="$build/gstreamer-1.0"
if [[ -e "$gstdir/libgstlxcam.so" ]] && command -v gst-launch-1.0 >/dev/null; then
    frames="$(cd "$out" && pwd)/gst"
    rm -rf "$frames" && mkdir -p "$frames"
    printf '\n== %s\n$ %s\n' "GStreamer: 10 software-triggered frames of camera 2, one PNG each" \
        "gst-launch-1.0 lxcamsrc camera=2 mode=software trigger-rate=30 num-buffers=10 ! videoconvert ! pngenc ! multifilesink location=frame-%03d.png"
    # A registry of the demo's own, so that nothing of the user's GStreamer cache changes.
    GST_REGISTRY="$out/gst-registry.bin" GST_PLUGIN_PATH="$gstdir" gst-launch-1.0 -q \
        lxcamsrc camera=2 mode=software trigger-rate=30 num-buffers=10 ! videoconvert ! pngenc ! \
        multifilesink location="$frames/frame-%03d.png"
    count=$(find "$frames" -name 'frame-*.png' | wc -l)
    if ((count != 10)); then
        echo "demo: expected 10 PNG files from the GStreamer pipeline, got $count" >&2
        exit 1
    fi
    echo "PNG files written: $frames/frame-000.png ... frame-009.png"
fi
