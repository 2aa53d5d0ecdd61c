#!/usr/bin/env python3
"""The viewer against lxcam on unpaced simulated cameras, run side by side in one benchmark.

Rounds alternate `lxcam grab` and `lxcam-view` (offscreen platform, streaming) on the same
camera for the same time; each process's CPU time and peak memory come from wait4. Appends a
section to the benchmarks page:
    viewer_bench.py --bin build/bench/bin --out docs/benchmarks.md [--rounds 5 --seconds 3]
"""

import argparse
import json
import os
import statistics
import subprocess
import tempfile

from goals import verdict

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

[camera]
model = FastColour
serial = FAST-C1
transport = usb
width = 640
height = 480
pixel_type = rgb8
frame_rate = 0
pixel_clock = 0

[camera]
model = FastMono12
serial = FAST-M12
transport = gige
width = 1280
height = 1024
pixel_type = mono12
frame_rate = 0
pixel_clock = 0

[camera]
model = Tiny
serial = TINY-1
transport = gige
width = 64
height = 48
pixel_type = mono8
frame_rate = 0
pixel_clock = 0
"""

# Large frames weigh the copy; the 12-bit one, the display range the viewer takes from each
# shown frame and maps it through; the tiny one, at thousands of frames/s, the per-frame cost
# of the viewer's callback and of the module's frame line, which the viewer counts (lxcam
# without --verbose switches it off).
CAMERAS = [("1", "FastMono 1280x1024 Mono8"), ("2", "FastColour 640x480 RGB8"),
           ("3", "FastMono12 1280x1024 Mono12"), ("4", "Tiny 64x48 Mono8")]


def run(args, env):
    """Runs a process to its end; answers its stdout, CPU seconds and peak memory in MiB."""
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{args[0]} ended with {proc.returncode}")
    return json.loads(out), usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=3)
    o = parser.parse_args()

    with tempfile.NamedTemporaryFile("w", suffix=".ini", prefix=f"viewer-bench-{os.getpid()}-",
                                     delete=False) as f:
        f.write(DEVICES)
        devices = f.name
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("MVSIM_") and not k.startswith("QT_")}
    env.update(MVSIM_DEVICES=devices, QT_QPA_PLATFORM="offscreen")
    secs = str(o.seconds)
    rows = []
    try:
        for number, name in CAMERAS:
            tool, view = [], []
            for _ in range(o.rounds):
                summary, cpu, rss = run([f"{o.bin}/lxcam", "grab", number, "--seconds", secs,
                                         "--exposure", "15", "--json"], env)
                tool.append((summary["fps"], cpu / max(summary["frames"], 1), cpu, rss))
                report, cpu, rss = run([f"{o.bin}/lxcam-view", "--camera", number,
                                        "--exposure", "15", "--start", "--quit-after", secs,
                                        "--report"], env)
                view.append((report["fps"], cpu / max(report["received"], 1), cpu, rss,
                             report["displayed"] / report["seconds"]))
            rows.append((name, tool, view))
    finally:
        os.unlink(devices)

    def med(values, i):
        return statistics.median(v[i] for v in values)

    lines = [
        "",
        "## The viewer beside lxcam",
        "",
        f"`lxcam grab N --seconds {o.seconds:g} --exposure 15` and `lxcam-view --camera N "
        f"--exposure 15 --start --quit-after {o.seconds:g} --report` (offscreen platform) on "
        "simulated cameras without a frame-rate limit or sensor timing (device file, "
        "`frame_rate = 0`, `pixel_clock = 0`), "
        f"alternating for {o.rounds} rounds; medians. Frames/s from the first to the last frame "
        "of each run; CPU and peak memory of the whole process (wait4), the viewer's including "
        "its start, window and painting.",
        "",
        "| Camera | lxcam frames/s | viewer frames/s | ratio (rounds' range) | viewer shown/s | "
        "lxcam CPU | viewer CPU | viewer CPU per frame received | lxcam memory | viewer memory |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    goal = []
    for name, tool, view in rows:
        ratio = med(view, 0) / med(tool, 0)
        per_round = [v[0] / t[0] for t, v in zip(tool, view)]
        goal.append((name, ratio))
        lines.append(
            f"| {name} | {med(tool, 0):,.0f} | {med(view, 0):,.0f} | {ratio:.3f} "
            f"({min(per_round):.3f}–{max(per_round):.3f}) | "
            f"{med(view, 4):.1f} | {med(tool, 2):.2f} s | {med(view, 2):.2f} s | "
            f"{med(view, 1) * 1e9:,.0f} ns | {med(tool, 3):.0f} MiB | {med(view, 3):.0f} MiB |")
    worst = min(r for _, r in goal)
    lines += [
        "",
        "| Goal | Measured | |",
        "|---|---|---|",
        "| With the viewer open, at least 0.95x the frames/s of `lxcam grab` on the same unpaced "
        "camera | " + ", ".join(f"{n}: {r:.3f}x" for n, r in goal) + " | "
        + verdict(worst >= 0.95) + " |",
        "",
    ]
    with open(o.out, "a", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
