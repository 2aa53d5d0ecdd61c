#!/usr/bin/env python3
"""lxcam record against the disk's own sequential write rate, measured side by side in one run.

On an untimed 2048x2048 Mono8 simulated camera, each round writes the same amount three ways
into fresh folders under one work folder, in an order that rotates from round to round:
`dd if=/dev/zero bs=4M conv=fsync` (the disk's rate, synced at its end), `lxcam record
--format raw` and `--format tiff` (both synced at their end, as the tool always does), after a
first round that is not counted. dd's rate is over its process's wall time; a recording's over
its own time, from its first frame to the end of its sync (the JSON's seconds), with the whole
process's rate beside it; ratios are against dd of the same round. PNG: `lxcam record --format
png` over its own time against the number of cores times one thread's PNG encoding of the same
frames (png_encode_bench). Each process's CPU time and peak
memory come from wait4. Appends a section to the benchmarks page:
    record_bench.py --bin build/bench/bin --work build/bench/record-work --out docs/benchmarks.md
Reports figures; never fails on a time.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

DEVICES = """\
[camera]
model = BigMono
serial = BIG-M1
transport = usb
width = 2048
height = 2048
pixel_type = mono8
frame_rate = 0
pixel_clock = 0
"""
FRAME_BYTES = 2048 * 2048


def run(args, env):
    """Runs a process to its end; answers stdout, wall seconds, CPU seconds, peak MiB."""
    # What the run before left for the disk (its folder's removal) is written first, so that no
    # run pays for another's.
    os.sync()
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode not in (0, 11):
        raise RuntimeError(f"{' '.join(args)} ended with {proc.returncode}: {err.decode().strip()}")
    return out, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def record(lxcam, env, folder, fmt, frames):
    out, wall, cpu, rss = run([lxcam, "record", "1", folder, "--format", fmt, "--frames",
                               str(frames), "--json", "--no-progress"], env)
    rec = json.loads(out)["recording"]
    return {"wall": wall, "cpu": cpu, "rssMiB": rss, "recorded": rec["recorded"],
            "seconds": rec["seconds"],
            "dropped": rec["dropped"], "synced": rec["synced"],
            "mb": rec["recorded"] * FRAME_BYTES / 1e6, "poolMiB": rec["poolBytes"] / 2**20}


def dd(folder, frames):
    os.makedirs(folder)
    _, wall, cpu, rss = run(["dd", "if=/dev/zero", f"of={folder}/dd.bin", "bs=4194304",
                             f"count={frames}", "conv=fsync", "status=none"], dict(os.environ))
    return {"wall": wall, "cpu": cpu, "rssMiB": rss, "mb": frames * FRAME_BYTES / 1e6}


def measure(o, env, work):
    result = {"frames": o.frames, "rounds": o.rounds, "cores": os.cpu_count(), "runs": {},
              "error": None}
    variants = [("dd", lambda f: dd(f, o.frames)),
                ("raw", lambda f: record(o.lxcam, env, f, "raw", o.frames)),
                ("tiff", lambda f: record(o.lxcam, env, f, "tiff", o.frames))]
    for name, _ in variants:
        result["runs"][name] = []
    # A first round that is not counted: the first large write after a quiet spell is slow here,
    # whichever of the three makes it.
    for r in range(-1, o.rounds):
        shift = r % len(variants)
        for name, go in variants[shift:] + variants[:shift]:
            folder = os.path.join(work, f"{name}-{r}")
            figures = go(folder)
            if r >= 0:
                result["runs"][name].append(figures)
            shutil.rmtree(folder)
    # One thread's PNG rate of frames of this camera, then the tool on every core.
    source = os.path.join(work, "png-source")
    record(o.lxcam, env, source, "raw", 32)
    bench_out = os.path.join(work, "png_encode.json")
    subprocess.run([o.png_bench, f"--benchmark_out={bench_out}", "--benchmark_out_format=json"],
                   env=dict(env, LXCAM_BENCH_RECORDING=source), check=True,
                   stdout=subprocess.DEVNULL)
    with open(bench_out, encoding="utf-8") as f:
        b = json.load(f)["benchmarks"][0]
    if b.get("error_occurred"):
        raise RuntimeError(b.get("error_message"))
    result["pngOneThreadFps"] = b["frames_per_second"]
    shutil.rmtree(source)
    result["runs"]["png"] = []
    for r in range(o.rounds):
        folder = os.path.join(work, f"png-{r}")
        result["runs"]["png"].append(record(o.lxcam, env, folder, "png", o.png_frames))
        shutil.rmtree(folder)
    return result


def med(values):
    return statistics.median(values) if values else None


def section(res):
    runs = res["runs"]
    # dd's process is its write and its sync; a recording's own time is the same span, from its
    # first frame to the end of its sync (the JSON's seconds), without lxcam's start-up and the
    # camera's opening. The whole process's rate is shown beside it.
    rate = {k: [x["mb"] / x["wall"] for x in v] for k, v in runs.items() if k != "png"}
    own = {k: [x["mb"] / x["seconds"] for x in runs[k]] for k in ("raw", "tiff")}
    own["dd"] = rate["dd"]
    ratios = {k: [a / d for a, d in zip(own[k], rate["dd"])] for k in ("raw", "tiff")}
    whole = {k: [a / d for a, d in zip(rate[k], rate["dd"])] for k in ("raw", "tiff")}
    # Like the encoding benchmark, the PNG rate leaves out start-up: frames over the recording's
    # own time.
    png_fps = [x["recorded"] / x["seconds"] for x in runs["png"]]
    png_goal = res["cores"] * res["pngOneThreadFps"]
    lines = [
        "## Recording with lxcam record", "",
        f"An untimed 2048 x 2048 Mono8 simulated camera (device file, `frame_rate = 0`, "
        f"`pixel_clock = 0`), `--frames {res['frames']}` "
        f"({res['frames'] * FRAME_BYTES / 2**20:.0f} MiB) per run, into fresh folders of one work "
        "folder on the build tree's disk. The reference, `dd if=/dev/zero bs=4M conv=fsync`, "
        "writes the same amount into the same folder and syncs at its end; `lxcam record` syncs "
        "its files at its end too (the summary says `synced`), so both rates are of data on the "
        "disk. dd's rate is bytes over its process's wall time (its write and its sync); a "
        "recording's rate is bytes over its own time, from its first frame to the end of its "
        "sync (`seconds` in its JSON), the same span; the rate over lxcam's whole process, "
        "start-up and the camera's opening included, stands beside it. The disk is synced "
        "before each run, so that no run pays for the removal of the one before. Each round "
        "runs the three in a rotating order and ratios are against dd of the same round. "
        f"{res['rounds']} rounds after one that is not counted: medians, ratios with the lowest "
        "and highest round.", "",
        "| Run | MB/s | × dd | whole process: MB/s, × dd | CPU s per MB | peak memory | dropped |",
        "|---|---|---|---|---|---|---|"]
    for k, label in (("dd", "`dd ... conv=fsync`"), ("raw", "`lxcam record --format raw`"),
                     ("tiff", "`lxcam record --format tiff`")):
        v = runs[k]
        ratio = "1" if k == "dd" else (f"{med(ratios[k]):.3f} ({min(ratios[k]):.3f}–"
                                       f"{max(ratios[k]):.3f})")
        process = "" if k == "dd" else f"{med(rate[k]):,.0f}, {med(whole[k]):.3f}"
        dropped = "" if k == "dd" else str(sum(x["dropped"] for x in v))
        lines.append(f"| {label} | {med(own[k]):,.0f} | {ratio} | {process} | "
                     f"{med([x['cpu'] / x['mb'] for x in v]) * 1000:.2f} ms | "
                     f"{max(x['rssMiB'] for x in v):,.0f} MiB | {dropped} |")
    pool = runs["png"][0]["poolMiB"]
    lines += [
        "", f"PNG: one thread encodes {res['pngOneThreadFps']:.1f} frames/s of this camera "
        "(`png_encode_bench`, frames taken from a raw recording, encoded as the writers do); "
        f"with {res['cores']} cores the goal is 0.8 × {res['cores']} × that = "
        f"{0.8 * png_goal:.1f} frames/s. `lxcam record --format png --frames "
        f"{runs['png'][0]['recorded'] + runs['png'][0]['dropped']}`: "
        f"{med(png_fps):.1f} frames/s over its own time (median; {med(png_fps) / png_goal:.3f} × "
        f"cores × one thread; {med([x['recorded'] / x['wall'] for x in runs['png']]):.1f} over "
        f"its whole process), {sum(x['dropped'] for x in runs['png'])} frames dropped over the "
        "rounds, "
        f"peak memory {max(x['rssMiB'] for x in runs['png']):,.0f} MiB with a pool of "
        f"{pool:,.0f} MiB (bound: pool + 64 MiB).", "",
        "| Goal | Measured | |", "|---|---|---|"]
    for k in ("raw", "tiff"):
        ok = med(ratios[k]) >= 0.9
        lines.append(f"| `--format {k}`: at least 0.9 × the disk's rate | {med(ratios[k]):.3f} × "
                     f"| **{'met' if ok else 'not met'}** |")
    ok = med(png_fps) >= 0.8 * png_goal
    lines.append(f"| `--format png`: at least 0.8 × cores × one thread | "
                 f"{med(png_fps) / png_goal:.3f} × | **{'met' if ok else 'not met'}** |")
    peak = max(x["rssMiB"] for k in ("raw", "tiff", "png") for x in runs[k])
    ok = peak < pool + 64
    lines.append(f"| peak memory below the pool + 64 MiB | {peak:,.0f} MiB, pool {pool:,.0f} MiB "
                 f"| **{'met' if ok else 'not met'}** |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--frames", type=int, default=256)
    parser.add_argument("--png-frames", type=int, default=400)
    o = parser.parse_args()
    o.lxcam = os.path.join(o.bin, "lxcam")
    o.png_bench = os.path.join(o.bin, "..", "bench", "png_encode_bench")
    os.makedirs(o.work, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="lxcam-record-bench-", dir=o.work) as work:
        devices = os.path.join(work, "devices.ini")
        with open(devices, "w", encoding="utf-8") as f:
            f.write(DEVICES)
        env = dict(os.environ, MVSIM_DEVICES=devices)
        env.pop("MVSIM_SIM", None)
        env.pop("MVSIM_GENICAM", None)
        try:
            text = section(measure(o, env, work))
        except (RuntimeError, subprocess.CalledProcessError, KeyError, ValueError) as e:
            text = f"## Recording with lxcam record\n\nNot measured: {e}.\n"
    with open(o.out, "a", encoding="utf-8") as f:
        f.write("\n" + text)
    print(text)


if __name__ == "__main__":
    main()
