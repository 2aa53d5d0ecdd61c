#!/usr/bin/env bash
# One real window: lxcam-view on a private Xvfb display, streaming simulated camera 1, is
# photographed from the X server until the picture shows the camera's test pattern.
#   xvfb_check.sh LXCAM_VIEW VIEW_SHOT_CHECK SCREENSHOT.png [PIXEL_TYPE]
# With a pixel type (mono12, say), camera 1 is a 1280 x 1024 camera of that type from a
# device file, in place of the built-in Mono8 one.
set -euo pipefail
viewer=$1 check=$2 shot=$3 pixel_type=${4:-}
for tool in Xvfb import; do
    command -v "$tool" >/dev/null || { echo "xvfb_check: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
# shellcheck source=scripts/lib/clean-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/clean-env.sh"
clean_env
unset QT_QPA_PLATFORM  # the real window, on the X server below
work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-view-xvfb.$$.XXXX")
export XDG_RUNTIME_DIR=$work
xvfb_pid="" viewer_pid=""
cleanup() {
    local pid
    for pid in $viewer_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
if [[ -n $pixel_type ]]; then
    cat >"$work/devices.ini" <<EOF
[camera]
model = SimCam-GE1280-${pixel_type}
serial = SIM-GE-0003
transport = gige
width = 1280
height = 1024
pixel_type = $pixel_type
EOF
    export MVSIM_DEVICES=$work/devices.ini
fi

# The window fills the screen (no window manager places it), so that the screenshot shows no
# bare screen beside it. A 1280 x 800 screen, the lowest the window fits whole.
screen=1280x800
# -displayfd picks a free display number, so that parallel runs do not collide.
Xvfb -displayfd 3 -screen 0 ${screen}x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "xvfb_check: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
DISPLAY=:$(head -1 "$work/display")
export DISPLAY

# Started from the build (or install) tree, the window names the module relative to it, not by
# a path of this machine.
viewer=$(realpath "$viewer")
(cd "$(dirname "$viewer")/.." &&
    exec "$viewer" -geometry "$screen+0+0" --camera 1 --start --quit-after 60) >"$work/viewer.log" 2>&1 &
viewer_pid=$!
for _ in $(seq 40); do
    sleep 0.5
    kill -0 "$viewer_pid" 2>/dev/null || { echo "xvfb_check: the viewer ended"; cat "$work/viewer.log"; exit 1; }
    import -window root "$work/shot.png" 2>/dev/null || continue
    if "$check" "$work/shot.png"; then
        # XVFB_CHECK_SETTLE: seconds more before the kept screenshot (counters filled in).
        if [[ -n ${XVFB_CHECK_SETTLE:-} ]]; then
            sleep "$XVFB_CHECK_SETTLE"
            import -window root "$work/shot.png"
        fi
        cp "$work/shot.png" "$shot"
        echo "xvfb_check: the window shows the camera's picture ($shot)"
        exit 0
    fi
done
cp "$work/shot.png" "$shot" 2>/dev/null || true
echo "xvfb_check: no camera picture on screen within 20 s (last screenshot: $shot)"
cat "$work/viewer.log"
exit 1
