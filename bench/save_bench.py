#!/usr/bin/env python3
"""lxcam grab with and without --save on an unpaced 2448x2048 RGB8 simulated camera.

Each round runs every variant once, in an order that rotates from round to round, and the
ratio of a variant is taken against the run without --save of the same round. Writes the
frames per second of every run and the ratios as JSON; reports, never fails on a time.
"""

import argparse
import json
import os
import subprocess
import tempfile

DEVICE_FILE = """[camera]
model = BenchCam-RGB
serial = BENCH-RGB-1
transport = gige
width = 2448
height = 2048
pixel_type = rgb8
frame_rate = 0
pixel_clock = 0
"""


def grab(lxcam, env, extra):
    run = subprocess.run([lxcam, "grab", "1", "--json"] + extra, env=env,
                         capture_output=True, text=True, timeout=120, check=False)
    if run.returncode != 0:
        raise RuntimeError(f"lxcam {' '.join(extra)} ended with {run.returncode}: "
                           f"{run.stderr.strip()}")
    return json.loads(run.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lxcam", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=1.5)
    args = parser.parse_args()

    result = {"camera": "2448x2048 RGB8, frame_rate 0, pixel_clock 0 (untimed)",
              "seconds": args.seconds,
              "rounds": args.rounds, "fps": {}, "ratios": {}, "error": None}
    with tempfile.TemporaryDirectory(prefix=f"lxcam-save-bench-{os.getpid()}-") as tmp:
        devices = os.path.join(tmp, "devices.ini")
        with open(devices, "w", encoding="utf-8") as f:
            f.write(DEVICE_FILE)
        env = dict(os.environ, MVSIM_DEVICES=devices)
        env.pop("MVSIM_SIM", None)
        env.pop("MVSIM_GENICAM", None)
        png = os.path.join(tmp, "last.png")
        seconds = ["--seconds", str(args.seconds)]
        try:
            # A frame count that takes about as long as the timed runs on this machine.
            first = grab(args.lxcam, env, seconds)
            frames = max(10, int(first["fps"] * args.seconds))
            result["frames"] = frames
            variants = [
                ("without", seconds),
                ("save_seconds", seconds + ["--save", png]),
                ("without_frames", ["--frames", str(frames)]),
                ("save_frames", ["--frames", str(frames), "--save", png]),
            ]
            names = [n for n, _ in variants]
            for n in names:
                result["fps"][n] = []
            for r in range(args.rounds):
                shift = r % len(variants)
                for name, extra in variants[shift:] + variants[:shift]:
                    summary = grab(args.lxcam, env, extra)
                    if extra[-2:-1] == ["--save"] and not summary.get("saved"):
                        raise RuntimeError(f"{name}: nothing was saved")
                    result["fps"][name].append(summary["fps"])
            for name, reference in (("save_seconds", "without"),
                                    ("save_frames", "without_frames")):
                result["ratios"][name] = [a / b for a, b in
                                          zip(result["fps"][name], result["fps"][reference])]
        except (RuntimeError, subprocess.TimeoutExpired, ValueError, KeyError) as e:
            result["error"] = str(e)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
