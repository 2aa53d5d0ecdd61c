#!/usr/bin/env python3
"""The Python package's frames loop against a C++ host making the same copy, on a paced camera.

Rounds alternate `copy_host` (C++: the package's own callback, lxcam::FrameQueue, emptied on a
C++ thread) and a Python process running `for f in cam.frames()` (each frame's array taken), both
with the package's default queue and its default logging (the module's lines hidden), on a
1280x1024 Mono8 simulated camera paced at 1000 frames/s: both must keep up, so a dropped frame
misses the goal whatever the CPU. Both measure from their first frame to their last; CPU is the
process's (CLOCK_PROCESS_CPUTIME_ID: the stand-in's frame thread, the copy and the consumer)
over that span. Appends a section to the benchmarks page:
    python_bench.py --bench build/bench/bench --build build/bench --python /usr/bin/python3 \
        --out docs/benchmarks.md [--rounds 5 --frames 3000]
"""

import argparse
import json
import os
import shutil
import subprocess
import tempfile

from goals import kept_up, median, rotations, spread, verdict

RATE = 1000
DEVICES = f"""\
[camera]
model = FastMono
serial = FAST-M1
transport = gige
width = 1280
height = 1024
pixel_type = mono8
frame_rate = {RATE}
pixel_clock = 0
"""
KEY = "FastMono FAST-M1"
CPU_GOAL = 1.1

PYTHON_LOOP = """
import json, sys, time
import lxcam
frames = int(sys.argv[2])
with lxcam.load(path=sys.argv[1]).open({key!r}) as cam:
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
                  "received": stats["received"], "dropped": stats["dropped"],
                  "queue": stats["queue"]}}))
""".format(key=KEY)


def run(args, env):
    out = subprocess.run(args, env=env, capture_output=True, text=True, check=True,
                         timeout=600).stdout
    r = json.loads(out)
    return {"fps": r["frames"] / r["seconds"], "cpu": r["cpuSeconds"] / r["frames"],
            "received": r["received"], "dropped": r["dropped"], "queue": r.get("queue")}


def measure(o, env, module):
    # The package's default queue, asked of the package itself so that the C++ host uses the
    # same bound.
    queue = subprocess.run(
        [o.python, "-c", "import inspect, lxcam; "
         "print(inspect.signature(lxcam.Module.open).parameters['queue'].default)"],
        env=env, capture_output=True, text=True, check=True).stdout.strip()
    variants = {
        "cpp": [os.path.join(o.bench, "copy_host"), module, KEY, str(o.frames), queue],
        "python": [o.python, "-c", PYTHON_LOOP, module, str(o.frames)],
    }
    runs = {name: [] for name in variants}
    for _, order in rotations(variants, o.rounds):
        for name in order:
            runs[name].append(run(variants[name], env))
    return int(queue), runs


def section(o, queue, runs):
    cpp, py = runs["cpp"], runs["python"]
    ratios = [p["cpu"] / c["cpu"] for c, p in zip(cpp, py)]
    dropped = {k: sum(x["dropped"] for x in v) for k, v in runs.items()}
    received = {k: sum(x["received"] for x in v) for k, v in runs.items()}
    ok = kept_up(dropped["python"], median(ratios), at_most=CPU_GOAL)
    lines = [
        "",
        "## Python: `cam.frames()` beside a C++ host",
        "",
        f"`for f in cam.frames()` (each frame's `f.array` taken) and `bench/copy_host.cpp`, a "
        "C++ host with the same callback (each frame copied inside `OnImageReady` into the "
        f"package's bounded queue, {queue} frames by default, the oldest dropped when full) "
        "emptied on a C++ thread, both with the package's default logging (the module's lines "
        f"hidden), on a 1280x1024 Mono8 simulated camera paced at {RATE} frames/s (device file, "
        f"`pixel_clock = 0`); {o.frames} frames per run, in alternating order for {o.rounds} "
        "rounds; medians, the CPU ratio with the lowest and highest round. Frames/s and CPU "
        "(the whole process: the stand-in's frame thread, the copy and the consumer) from the "
        "first frame taken to the last; dropped: frames the consumer did not keep up with, over "
        "all rounds. Both must keep up with the camera: a dropped frame is a miss.",
        "",
        "| Host | frames/s | CPU per frame taken | dropped (all rounds) |",
        "|---|---:|---:|---:|",
    ]
    for k, label in (("cpp", "C++ (`copy_host`)"), ("python", "Python (`cam.frames()`)")):
        v = runs[k]
        lines.append(f"| {label} | {median([x['fps'] for x in v]):,.1f} | "
                     f"{median([x['cpu'] for x in v]) * 1e6:,.1f} µs | {dropped[k]} of "
                     f"{received[k]:,} |")
    lines += [
        "",
        "| Goal | Measured | |",
        "|---|---|---|",
        f"| `cam.frames()` at {RATE} frames/s of 1280x1024, default queue: 0 dropped, CPU per "
        f"frame at most {CPU_GOAL}× the C++ host's | {dropped['python']} dropped "
        f"(C++ host: {dropped['cpp']}); CPU per frame {spread(ratios)}× | {verdict(ok)} |",
        "",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True, help="folder of copy_host")
    parser.add_argument("--build", required=True, help="the build tree (python/, plugins/)")
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--frames", type=int, default=3000)
    o = parser.parse_args()

    module = os.path.abspath(os.path.join(o.build, "plugins", "lxCam_140.so"))
    work = tempfile.mkdtemp(prefix="lxcam-python-bench.")
    try:
        devices = os.path.join(work, "devices.ini")
        with open(devices, "w", encoding="utf-8") as f:
            f.write(DEVICES)
        locks = os.path.join(work, "locks")
        os.mkdir(locks)
        env = dict(os.environ, MVSIM_DEVICES=devices, MVSIM_LOCK_DIR=locks,
                   PYTHONPATH=os.path.abspath(os.path.join(o.build, "python")),
                   PYTHONDONTWRITEBYTECODE="1")
        env.pop("MVSIM_SIM", None)
        env.pop("MVSIM_GENICAM", None)
        queue, runs = measure(o, env, module)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    text = section(o, queue, runs)
    with open(o.out, "a", encoding="utf-8") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
