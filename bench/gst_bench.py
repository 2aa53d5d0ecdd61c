#!/usr/bin/env python3
"""lxcamsrc ! fakesink against the copying C++ host (copy_host), side by side on one camera.

Rounds alternate copy_host (lxcam::FrameQueue, emptied on a C++ thread) and gst-launch-1.0
running `lxcamsrc ! fakesink` on the same paced simulated camera: 1280x1024 Mono8 at 1000 fps.
copy_host tells its CPU time from its first frame to its last; the pipeline's CPU per frame is
the difference between a long and a short run (CPU of the whole process), so that start-up and
registry cost nothing. The goal: at most 1.1 times copy_host's CPU per frame, and no frame
dropped (the lxcamsrc-stats message at the end of the stream). Prints one JSON object; with
--check, exits 1 when the goal is missed.
    gst_bench.py --bench build/bench/bench --build build/bench [--rounds 3 --frames 3000]
"""

import argparse
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

DEVICES = """\
[camera]
model = PacedMono
serial = PACED-M1
transport = gige
width = 1280
height = 1024
pixel_type = mono8
frame_rate = 1000
pixel_clock = 0
"""
KEY = "PacedMono PACED-M1"
GOAL_RATIO = 1.1
SHORT_RUN = 200


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def copy_host(bench, module, frames, env):
    out = subprocess.run([os.path.join(bench, "copy_host"), module, KEY, str(frames)], env=env,
                         capture_output=True, text=True, check=True, timeout=600).stdout
    result = json.loads(out)
    return result["cpuSeconds"] / result["frames"], result["dropped"]


def pipeline(frames, env):
    """CPU seconds of one gst-launch-1.0 run of `frames` buffers, and the frames dropped."""
    before = children_cpu()
    out = subprocess.run(["gst-launch-1.0", "-m", "lxcamsrc", "num-buffers=%d" % frames, "!",
                          "fakesink"], env=env, capture_output=True, text=True, check=True,
                         timeout=600).stdout
    cpu = children_cpu() - before
    found = re.search(r"lxcamsrc-stats.*dropped=\(guint64\)(\d+)", out)
    if not found:
        sys.exit("gst_bench: no lxcamsrc-stats message at the end of the stream:\n" + out)
    return cpu, int(found.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True, help="folder of copy_host")
    parser.add_argument("--build", required=True, help="the build tree (plugins/, gstreamer-1.0/)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--frames", type=int, default=3000)
    parser.add_argument("--check", action="store_true", help="exit 1 when the goal is missed")
    o = parser.parse_args()

    module = os.path.join(o.build, "plugins", "lxCam_140.so")
    work = tempfile.mkdtemp(prefix="lxcam-gst-bench.")
    try:
        devices = os.path.join(work, "devices.ini")
        with open(devices, "w", encoding="utf-8") as f:
            f.write(DEVICES)
        locks = os.path.join(work, "locks")
        os.mkdir(locks)
        env = dict(os.environ, MVSIM_DEVICES=devices, MVSIM_LOCK_DIR=locks,
                   GST_PLUGIN_PATH=os.path.join(o.build, "gstreamer-1.0"),
                   GST_REGISTRY=os.path.join(work, "registry.bin"))
        host, gst, dropped = [], [], 0
        for _ in range(o.rounds):
            cpu, lost = copy_host(o.bench, module, o.frames, env)
            host.append(cpu)
            dropped += lost
            short, lost_short = pipeline(SHORT_RUN, env)
            long, lost_long = pipeline(SHORT_RUN + o.frames, env)
            gst.append(max(long - short, 0.0) / o.frames)
            dropped += lost_short + lost_long
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ratio = statistics.median(gst) / statistics.median(host)
    met = ratio <= GOAL_RATIO and dropped == 0
    print(json.dumps({"camera": "1280x1024 Mono8 at 1000 fps", "frames": o.frames,
                      "rounds": o.rounds, "copyHostCpuPerFrameUs": statistics.median(host) * 1e6,
                      "lxcamsrcCpuPerFrameUs": statistics.median(gst) * 1e6,
                      "ratio": round(ratio, 3), "goalRatio": GOAL_RATIO, "dropped": dropped,
                      "goalMet": met}))
    return 1 if o.check and not met else 0


if __name__ == "__main__":
    sys.exit(main())
