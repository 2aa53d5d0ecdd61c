#!/usr/bin/env python3
"""The Python package's frames loop against a C++ host making the same copy, side by side.

Rounds alternate `copy_host` (C++: the package's own callback, lxcam::FrameQueue, emptied on a
C++ thread) and a Python process running `for f in cam.frames(N)` (each frame's array taken) on
the same untimed 1280x1024 Mono8 simulated camera in free run. Both measure from their first
frame to their last; CPU is the process's (CLOCK_PROCESS_CPUTIME_ID: the stand-in's frame
thread, the copy and the consumer) over that span. Appends a section to the benchmarks page:
    python_bench.py --bench build/bench/bench --build build/bench --python /usr/bin/python3 \
        --out docs/benchmarks.md [--rounds 5 --frames 3000]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile

DEVICES = """\
[camera]
model = FastMono
serial = FAST-M1
transport = gige
width = 1280
height = 1024
pixel_type = mono8
frame_rate = 0
pixel_clock = 0
"""
KEY = "FastMono FAST-M1"

PYTHON_LOOP = """
import json, sys, time
import lxcam
frames = int(sys.argv[2])
with lxcam.load(path=sys.argv[1]).open({key!r}, queue=8) as cam:
    it = cam.frames(None, timeout=30)
    next(it)
    began, cpu_began = time.monotonic(), time.process_time()
    checksum = 0
    for taken, frame in enumerate(it, 1):
        checksum += int(frame.array[0, 0])
        if taken == frames:
            break
    seconds, cpu = time.monotonic() - began, time.process_time() - cpu_began
    stats = cam.stats
print(json.dumps({{"frames": taken, "seconds": seconds, "cpuSeconds": cpu,
                  "received": stats["received"], "dropped": stats["dropped"]}}))
""".format(key=KEY)


def run(args, env):
    out = subprocess.run(args, env=env, capture_output=True, text=True, check=True,
                         timeout=600).stdout
    result = json.loads(out)
    return (result["frames"] / result["seconds"], result["cpuSeconds"] / result["frames"],
            result["dropped"] / max(result["received"], 1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True, help="folder of copy_host")
    parser.add_argument("--build", required=True, help="the build tree (python/, plugins/)")
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--frames", type=int, default=3000)
    o = parser.parse_args()

    module = os.path.join(o.build, "plugins", "lxCam_140.so")
    work = tempfile.mkdtemp(prefix="lxcam-python-bench.")
    try:
        devices = os.path.join(work, "devices.ini")
        with open(devices, "w", encoding="utf-8") as f:
            f.write(DEVICES)
        locks = os.path.join(work, "locks")
        os.mkdir(locks)
        env = dict(os.environ, MVSIM_DEVICES=devices, MVSIM_LOCK_DIR=locks,
                   PYTHONPATH=os.path.join(o.build, "python"), PYTHONDONTWRITEBYTECODE="1")
        cpp, py = [], []
        for _ in range(o.rounds):
            cpp.append(run([os.path.join(o.bench, "copy_host"), module, KEY, str(o.frames)], env))
            py.append(run([o.python, "-c", PYTHON_LOOP, module, str(o.frames)], env))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def med(rows, i):
        return statistics.median(r[i] for r in rows)

    ratio = med(py, 0) / med(cpp, 0)
    per_round = [p[0] / c[0] for c, p in zip(cpp, py)]
    lines = [
        "",
        "## Python: `cam.frames()` beside a C++ host",
        "",
        f"`for f in cam.frames()` (each frame's `f.array` taken) and `bench/copy_host.cpp`, a "
        "C++ host with the same callback (each frame copied inside `OnImageReady` into the "
        "package's bounded queue of 8, the oldest dropped when full) emptied on a C++ thread, "
        "on an untimed 1280x1024 Mono8 simulated camera in free run (device file, "
        f"`frame_rate = 0`, `pixel_clock = 0`); {o.frames} frames per run, alternating for "
        f"{o.rounds} rounds; medians. Frames/s and CPU (the whole process: the stand-in's frame "
        "thread, the copy and the consumer) from the first frame taken to the last; dropped: "
        "the share of the frames received that the consumer did not keep up with (the untimed "
        "camera delivers as fast as its frame thread can: the frames/s compare the two "
        "consumers, the dropped share tells how far each fell behind that thread).",
        "",
        "| Host | frames/s | CPU per frame taken | dropped |",
        "|---|---:|---:|---:|",
        f"| C++ (`copy_host`) | {med(cpp, 0):,.0f} | {med(cpp, 1) * 1e6:,.1f} µs | "
        f"{med(cpp, 2) * 100:.1f} % |",
        f"| Python (`cam.frames()`) | {med(py, 0):,.0f} | {med(py, 1) * 1e6:,.1f} µs | "
        f"{med(py, 2) * 100:.1f} % |",
        "",
        "| Goal | Measured | |",
        "|---|---|---|",
        f"| `cam.frames()` at least 0.9x the frames/s of the C++ host | {ratio:.3f}x (rounds "
        f"{min(per_round):.3f}–{max(per_round):.3f}) | "
        + ("**met**" if ratio >= 0.9 else "**not met**") + " |",
        "",
    ]
    with open(o.out, "a", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
