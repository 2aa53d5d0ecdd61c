#!/usr/bin/env python3
"""lxcam record against the disk's sustained write rate, measured in the same run, past the pool.

First `dd if=/dev/zero bs=4M oflag=direct` measures the disk's sustained rate in the work
folder (direct writes wait for the disk at every block; `conv=fsync` would leave everything in
the page cache until its one sync at the end). Two 2048x2048 Mono8 simulated cameras then
record many times their pool (`--buffer`), raw and tiff:
- paced: a camera whose frame rate is 90 % of that dd rate must lose no frame at all;
- untimed: a camera as fast as its frame thread, whose frames the pool drops when full: the
  recording's rate (frames written over its own time, its final sync included) is the rate the
  format reaches against the disk's.
Each round runs dd and the four recordings in an order that rotates from round to round; ratios
are against dd of the same round. PNG: `lxcam record --format png` against the usable CPUs
times one thread's PNG encoding of the same frames (png_encode_bench). Each process's CPU time
and peak memory come from wait4. Writes a JSON result and appends a section to the page:
    record_bench.py --bin build/bench/bin --work build/bench/record-work --out docs/benchmarks.md
"""

import argparse
import json
import os
import shutil
import subprocess
import tempfile
import time

from goals import kept_up, median, rotations, spread, verdict, within

WIDTH = HEIGHT = 2048
FRAME_BYTES = WIDTH * HEIGHT
CAMERA = """\
[camera]
model = {model}
serial = {serial}
transport = usb
width = {width}
height = {height}
pixel_type = mono8
frame_rate = {rate}
pixel_clock = 0
"""
PACED, UNTIMED, PNG = "BigMono PACED-1", "BigMono FREE-1", "BigMono PNG-1"
# The paced camera's share of the disk's sustained rate.
PACE = 0.9
GOALS = {"paced_dropped": 0, "untimed_rate": 0.95, "png": 0.85}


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
    code = os.waitstatus_to_exitcode(status)
    # 11: frames not recorded, which the figures count.
    if code not in (0, 11):
        raise RuntimeError(f"{' '.join(args)} ended with {code}: {err.decode().strip()}")
    return out, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def record(o, env, folder, camera, fmt, frames):
    out, wall, cpu, rss = run([o.lxcam, "record", camera, folder, "--format", fmt, "--frames",
                               str(frames), "--buffer", o.buffer, "--json", "--no-progress"], env)
    summary = json.loads(out)
    rec = summary["recording"]
    return {"wall": wall, "cpu": cpu, "rssMiB": rss, "recorded": rec["recorded"],
            "seconds": rec["seconds"], "dropped": rec["dropped"], "synced": rec["synced"],
            "cameraFps": summary["fps"], "mb": rec["recorded"] * FRAME_BYTES / 1e6,
            "poolMiB": rec["poolBytes"] / 2**20}


def dd(folder, frames):
    os.makedirs(folder)
    _, wall, cpu, rss = run(["dd", "if=/dev/zero", f"of={folder}/dd.bin", "bs=4194304",
                             f"count={frames}", "oflag=direct", "status=none"], dict(os.environ))
    mb = frames * FRAME_BYTES / 1e6
    return {"wall": wall, "cpu": cpu, "rssMiB": rss, "mb": mb, "rate": mb / wall}


def devices(path, paced_fps, png_fps=1):
    with open(path, "w", encoding="utf-8") as f:
        for serial, rate in (("PACED-1", f"{paced_fps:.1f}"), ("FREE-1", 0),
                             ("PNG-1", f"{png_fps:.1f}")):
            f.write(CAMERA.format(model="BigMono", serial=serial, width=WIDTH, height=HEIGHT,
                                  rate=rate) + "\n")


def png_one_thread(o, env, work):
    """One thread's PNG rate of this camera's frames (taken from a raw recording)."""
    source = os.path.join(work, "png-source")
    record(o, env, source, UNTIMED, "raw", 32)
    bench_out = os.path.join(work, "png_encode.json")
    subprocess.run([o.png_bench, f"--benchmark_out={bench_out}", "--benchmark_out_format=json"],
                   env=dict(env, LXCAM_BENCH_RECORDING=source), check=True,
                   stdout=subprocess.DEVNULL)
    with open(bench_out, encoding="utf-8") as f:
        b = json.load(f)["benchmarks"][0]
    if b.get("error_occurred"):
        raise RuntimeError(b.get("error_message"))
    shutil.rmtree(source)
    return b["frames_per_second"]


def measure(o, env, work):
    cpus = len(os.sched_getaffinity(0))
    result = {"frames": o.frames, "rounds": o.rounds, "buffer": o.buffer, "usableCpus": cpus,
              "pace": PACE, "goals": GOALS, "runs": {}}
    # The disk's sustained rate, first: the paced camera's rate follows from it.
    warm = [dd(os.path.join(work, f"dd-first-{i}"), o.frames) for i in range(3)]
    for i in range(3):
        shutil.rmtree(os.path.join(work, f"dd-first-{i}"))
    result["ddFirst"] = median([x["rate"] for x in warm])
    result["pacedFps"] = PACE * result["ddFirst"] * 1e6 / FRAME_BYTES
    devices(env["MVSIM_DEVICES"], result["pacedFps"])
    variants = {
        "dd": lambda f: dd(f, o.frames),
        "raw-paced": lambda f: record(o, env, f, PACED, "raw", o.frames),
        "tiff-paced": lambda f: record(o, env, f, PACED, "tiff", o.frames),
        "raw-untimed": lambda f: record(o, env, f, UNTIMED, "raw", o.frames),
        "tiff-untimed": lambda f: record(o, env, f, UNTIMED, "tiff", o.frames),
    }
    result["runs"] = {name: [] for name in variants}
    for r, order in rotations(variants, o.rounds):
        for name in order:
            folder = os.path.join(work, f"{name}-{r}")
            result["runs"][name].append(variants[name](folder))
            shutil.rmtree(folder)
    result["pngOneThreadFps"] = png_one_thread(o, env, work)
    # PNG from a camera paced at the reference rate (usable CPUs times one thread): an untimed
    # camera's frame thread would take one of those CPUs from the encoders for frames that are
    # then dropped.
    devices(env["MVSIM_DEVICES"], result["pacedFps"], cpus * result["pngOneThreadFps"])
    result["runs"]["png"] = []
    for r in range(o.png_rounds):
        folder = os.path.join(work, f"png-{r}")
        result["runs"]["png"].append(record(o, env, folder, PNG, "png", o.png_frames))
        shutil.rmtree(folder)
    return result


def figures(res):
    """Per recording variant: its rate over its own time against dd's of the same round."""
    runs = res["runs"]
    dd_rate = [x["rate"] for x in runs["dd"]]
    out = {}
    for name in ("raw-paced", "tiff-paced", "raw-untimed", "tiff-untimed"):
        v = runs[name]
        own = [x["mb"] / x["seconds"] for x in v]
        out[name] = {"rate": own, "ratio": [a / d for a, d in zip(own, dd_rate)],
                     "dropped": sum(x["dropped"] for x in v),
                     "cameraFps": [x["cameraFps"] for x in v],
                     "cpuPerMb": [x["cpu"] / x["mb"] for x in v if x["mb"]],
                     "rssMiB": max(x["rssMiB"] for x in v),
                     "poolMultiple": (v[0]["recorded"] + v[0]["dropped"]) * FRAME_BYTES
                     / (v[0]["poolMiB"] * 2**20)}
    return out


def goal_rows(res, fig):
    rows = []
    for fmt in ("raw", "tiff"):
        paced, untimed = fig[f"{fmt}-paced"], fig[f"{fmt}-untimed"]
        ok_paced = kept_up(paced["dropped"])
        ok_rate = within(median(untimed["ratio"]), at_least=GOALS["untimed_rate"])
        ok = None if ok_paced is None or ok_rate is None else ok_paced and ok_rate
        rows.append((f"`--format {fmt}`: 0 frames dropped from a camera at {PACE:.0%} of dd's "
                     f"sustained rate over {paced['poolMultiple']:.0f}× the pool, and at least "
                     f"{GOALS['untimed_rate']}× dd's rate from an untimed camera",
                     f"paced: {paced['dropped']} dropped over {res['rounds']} rounds, "
                     f"{spread(paced['ratio'])}× dd; untimed: {spread(untimed['ratio'])}× dd",
                     ok))
    png = fig["png"]
    rows.append((f"`--format png`: at least {GOALS['png']}× (usable CPUs × one thread)",
                 f"{spread(png['ratio'])}× ({res['usableCpus']} CPUs × "
                 f"{res['pngOneThreadFps']:.1f} frames/s)",
                 within(median(png["ratio"]), at_least=GOALS["png"])))
    peak = max(max(f["rssMiB"] for k, f in fig.items() if k != "png"), png["rssMiB"])
    pool = max(png["poolMiB"], res["runs"]["raw-paced"][0]["poolMiB"])
    rows.append(("peak memory below the pool + 64 MiB",
                 f"{peak:,.0f} MiB, pool {pool:,.0f} MiB",
                 within(peak, at_most=pool + 64)))
    return rows


def section(res):
    fig = figures(res)
    runs = res["runs"]
    png_fps = [x["recorded"] / x["seconds"] for x in runs["png"]]
    goal = res["usableCpus"] * res["pngOneThreadFps"]
    fig["png"] = {"ratio": [x / goal for x in png_fps],
                  "rssMiB": max(x["rssMiB"] for x in runs["png"]),
                  "poolMiB": runs["png"][0]["poolMiB"]}
    lines = [
        "## Recording with lxcam record", "",
        "The disk's sustained rate first: `dd if=/dev/zero bs=4M oflag=direct` (each block waits "
        "for the disk; `conv=fsync` would leave everything in the page cache until its sync at "
        f"the end), {res['frames']} blocks of 4 MiB into the work folder on the build tree's "
        f"disk, median of three: {res['ddFirst']:,.0f} MB/s. A simulated 2048x2048 Mono8 camera "
        f"paced at {res['pace']:.0%} of that ({res['pacedFps']:.1f} frames/s asked; device "
        "file, `pixel_clock = 0`) and an untimed one (`frame_rate = 0`) then record "
        f"`--frames {res['frames']} --buffer {res['buffer']}` each, "
        f"{fig['raw-paced']['poolMultiple']:.0f}× the pool, so the recording has to keep up with "
        "the disk rather than fill memory. A recording's rate is the bytes written over its own "
        "time, from its first frame to the end of its final sync (`seconds` in its JSON). Every "
        f"round runs dd (the same blocks) and the four recordings in an order that rotates; "
        f"{res['rounds']} rounds, ratios against dd of the same round: medians with the lowest "
        "and highest round. A paced run that drops a frame misses its goal, whatever its rate.",
        "",
        "| Run | MB/s | × dd | camera frames/s | dropped (all rounds) | CPU s per MB "
        "| peak memory |",
        "|---|---:|---:|---:|---:|---:|---:|",
        f"| `dd ... oflag=direct` | {median([x['rate'] for x in runs['dd']]):,.0f} | 1 | | | "
        f"{median([x['cpu'] / x['mb'] for x in runs['dd']]) * 1000:.2f} ms | "
        f"{max(x['rssMiB'] for x in runs['dd']):,.0f} MiB |"]
    for name, label in (("raw-paced", "raw, paced"), ("tiff-paced", "tiff, paced"),
                        ("raw-untimed", "raw, untimed"), ("tiff-untimed", "tiff, untimed")):
        f = fig[name]
        lines.append(f"| `lxcam record`, {label} | {median(f['rate']):,.0f} | "
                     f"{spread(f['ratio'])} | {median(f['cameraFps']):,.1f} | {f['dropped']} | "
                     f"{median(f['cpuPerMb']) * 1000:.2f} ms | {f['rssMiB']:,.0f} MiB |")
    lines += [
        "", f"PNG: one thread encodes {res['pngOneThreadFps']:.1f} frames/s of this camera "
        "(`png_encode_bench`, frames from a raw recording, encoded as the writers do); the "
        f"process may use {res['usableCpus']} CPUs (its affinity mask), so the reference is "
        f"{goal:.1f} frames/s. `lxcam record --format png --frames {o_png(runs)} --buffer "
        f"{res['buffer']}` from a camera paced at that rate (an untimed camera's frame thread "
        f"would take a CPU from the encoders), {len(runs['png'])} runs: "
        f"{median(png_fps):.1f} frames/s over its own time, {spread(fig['png']['ratio'])}× the "
        "reference.", "",
        "| Goal | Measured | |", "|---|---|---|"]
    for name, measured, ok in goal_rows(res, fig):
        lines.append(f"| {name} | {measured} | {verdict(ok)} |")
    return "\n".join(lines) + "\n"


def o_png(runs):
    first = runs["png"][0]
    return first["recorded"] + first["dropped"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--json", help="write the figures here too")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--frames", type=int, default=512)
    parser.add_argument("--buffer", default="128M")
    parser.add_argument("--png-frames", type=int, default=200)
    parser.add_argument("--png-rounds", type=int, default=3)
    o = parser.parse_args()
    o.lxcam = os.path.join(o.bin, "lxcam")
    o.png_bench = os.path.join(o.bin, "..", "bench", "png_encode_bench")
    o.work = os.path.abspath(o.work)
    os.makedirs(o.work, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="lxcam-record-bench-", dir=o.work) as work:
        locks = os.path.join(work, "locks")
        os.mkdir(locks)
        env = dict(os.environ, MVSIM_DEVICES=os.path.join(work, "devices.ini"),
                   MVSIM_LOCK_DIR=locks)
        env.pop("MVSIM_SIM", None)
        env.pop("MVSIM_GENICAM", None)
        try:
            res = measure(o, env, work)
            text = section(res)
            if o.json:
                with open(o.json, "w", encoding="utf-8") as f:
                    json.dump(res, f, indent=1)
        except (RuntimeError, subprocess.CalledProcessError, KeyError, ValueError) as e:
            text = f"## Recording with lxcam record\n\nNot measured: {e}.\n"
    with open(o.out, "a", encoding="utf-8") as f:
        f.write("\n" + text)
    print(text)


if __name__ == "__main__":
    main()
