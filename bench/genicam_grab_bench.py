#!/usr/bin/env python3
"""`lxcam grab` against Aravis' own `arv-camera-test-0.8` on the GigE Vision emulator: CPU per
frame of each, in alternating rounds.

Runs inside a private network namespace with loopback only (scripts/bench.sh starts it so): it
starts `arv-fake-gv-camera-0.8` on 127.0.0.1 (on a CPU of its own where one is given), then each
round runs both tools, in an order that rotates, on the emulator's 512x512 Mono8 at 200
frames/s. A tool's CPU per frame streaming is the run time of all its threads (schedstat, in
nanoseconds) over a window that starts a few seconds after the process and ends before it
closes, so that start-up (loading the module, Qt, reading the camera's GenICam description)
stays out, over the window's frames at the rate the tool reports; the whole process's CPU per
frame (wait4, all its frames) stands beside it.
    genicam_grab_bench.py measure --lxcam build/bench/bin/lxcam --out RESULT.json \
        [--emulator-cpu 2 --consumer-cpus 0,1]
    genicam_grab_bench.py section --result RESULT.json --out docs/benchmarks.md
"""

import argparse
import json
import os
import re
import signal
import subprocess
import tempfile
import time

from goals import median, rotations, spread, verdict, within

WIDTH = HEIGHT = 512
RATE = 200
CPU_GOAL = 1.0


def waited(proc):
    """CPU seconds of a process that has ended or is ending, from wait4."""
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def run_ns(pid):
    """Nanoseconds on a CPU of all the process's threads so far (their schedstat, which counts
    in nanoseconds where /proc/PID/stat counts in ticks of 10 ms)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat", encoding="ascii") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended in between
    return total


def window(o, proc):
    """The process's CPU over the streaming window: from o.warm seconds after its start, for
    o.window seconds, while it streams (start-up and closing left out)."""
    time.sleep(o.warm)
    began = run_ns(proc.pid)
    time.sleep(o.window)
    return (run_ns(proc.pid) - began) / 1e9


def arv(o, counted=True):
    proc = subprocess.Popen(o.pin + ["arv-camera-test-0.8", "-f", str(RATE), "-w", str(WIDTH),
                                     "-h", str(HEIGHT)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # arv-camera-test streams until Ctrl-C, then prints its stream's counts.
    cpu_window = window(o, proc) if counted else 0
    time.sleep(o.tail if counted else 1)
    proc.send_signal(signal.SIGINT)
    out = proc.stdout.read()
    cpu = waited(proc)
    done = re.search(r"n_completed_buffers\s*=\s*(\d+)", out)
    rates = [float(x) for x in re.findall(r"^(\d+) frames/s", out, re.M)]
    if not done or not rates:
        raise RuntimeError(f"arv-camera-test-0.8 printed no counts: {out[-400:]}")
    return {"frames": int(done.group(1)), "cpu": cpu, "cpuWindow": cpu_window,
            "fps": median(rates[1:] or rates), "incomplete": 0}


def lxcam(o, counted=True):
    seconds = o.warm + o.window + o.tail
    proc = subprocess.Popen(o.pin + [o.lxcam, "grab", "1", "--seconds", str(seconds), "--json"],
                            env=o.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    cpu_window = window(o, proc)
    out, err = proc.stdout.read(), proc.stderr.read()
    cpu = waited(proc)
    if proc.returncode != 0:
        raise RuntimeError(f"lxcam grab ended with {proc.returncode}: {err.strip()}")
    s = json.loads(out)
    if (s["width"], s["height"]) != (WIDTH, HEIGHT):
        raise RuntimeError(f"lxcam grabbed {s['width']}x{s['height']}, not {WIDTH}x{HEIGHT}")
    return {"frames": s["frames"], "cpu": cpu, "cpuWindow": cpu_window, "fps": s["fps"],
            "incomplete": s["stream"]["incomplete"]}


def measure(o):
    emulator = subprocess.Popen(o.emulator_pin + ["arv-fake-gv-camera-0.8", "-i", "127.0.0.1"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The emulator answers once it listens; arv-camera-test also sets the size and rate,
        # which the emulator keeps for lxcam's runs. Not counted.
        for _ in range(50):
            try:
                arv(o, counted=False)
                break
            except RuntimeError:
                time.sleep(0.2)
        tools = {"arv-camera-test-0.8": arv, "lxcam grab": lxcam}
        runs = {name: [] for name in tools}
        for _, order in rotations(tools, o.rounds):
            for name in order:
                runs[name].append(tools[name](o))
    finally:
        emulator.terminate()
        emulator.wait()
    return {"rounds": o.rounds, "warm": o.warm, "window": o.window, "runs": runs,
            "width": WIDTH, "height": HEIGHT, "rate": RATE}


def per_frame(r, seconds):
    """CPU per frame over the window: the frames in it from the tool's own frame rate (the
    emulator paces both; neither lost a frame where its incomplete count is 0)."""
    return r["cpuWindow"] / (r["fps"] * seconds) if r["fps"] else None


def section(res):
    names = ("arv-camera-test-0.8", "lxcam grab")
    steady = {k: [per_frame(r, res["window"]) for r in res["runs"][k]] for k in names}
    whole = {k: [r["cpu"] / r["frames"] for r in res["runs"][k]] for k in names}
    ratios = [a / b for a, b in zip(steady[names[1]], steady[names[0]]) if a is not None and b]
    whole_ratios = [a / b for a, b in zip(whole[names[1]], whole[names[0]])]
    lines = [
        "", "## GenICam: `lxcam grab` beside `arv-camera-test-0.8`", "",
        f"The GigE Vision emulator (`arv-fake-gv-camera-0.8` on 127.0.0.1 in a private network "
        f"namespace with loopback only) streaming {res['width']}x{res['height']} Mono8 at "
        f"{res['rate']} frames/s; `lxcam grab 1 --seconds S` through the module and the "
        "stand-in's GenICam provider, and Aravis' own `arv-camera-test-0.8` (ended with Ctrl-C), "
        f"in an order that rotates, {res['rounds']} rounds. CPU per frame streaming: the run "
        f"time of all the process's threads (their schedstat) over a {res['window']:g} s "
        f"window that starts {res['warm']:g} s after the process, over the frames of that "
        "window at the frame rate the tool reports; start-up and closing stay outside. The "
        "whole process (wait4) over all its frames beside it. Medians with the lowest and "
        "highest round.", "",
        "| Tool | frames/s | CPU per frame streaming | whole process per frame |",
        "|---|---:|---:|---:|"]
    for name in names:
        v = res["runs"][name]
        lines.append(f"| `{name}` | {median([r['fps'] for r in v]):,.1f} | "
                     f"{median([x for x in steady[name] if x]) * 1e6:,.1f} µs | "
                     f"{median(whole[name]) * 1e6:,.1f} µs |")
    incomplete = sum(r["incomplete"] for r in res["runs"][names[1]])
    ok = within(median(ratios), at_most=CPU_GOAL)
    lines += [
        "", "| Goal | Measured | |", "|---|---|---|",
        f"| `lxcam grab` at most {CPU_GOAL}× `arv-camera-test-0.8`'s CPU per frame | streaming "
        f"{spread(ratios)}×; whole process {spread(whole_ratios)}×; lxcam's incomplete frames "
        f"{incomplete} | {verdict(ok)} |", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    m = sub.add_parser("measure")
    m.add_argument("--lxcam", required=True)
    m.add_argument("--out", required=True)
    m.add_argument("--rounds", type=int, default=5)
    m.add_argument("--warm", type=float, default=3)
    m.add_argument("--window", type=float, default=6)
    m.add_argument("--tail", type=float, default=1)
    m.add_argument("--emulator-cpu", default="")
    m.add_argument("--consumer-cpus", default="")
    s = sub.add_parser("section")
    s.add_argument("--result", required=True)
    s.add_argument("--out", required=True)
    o = parser.parse_args()
    if o.what == "section":
        try:
            with open(o.result, encoding="utf-8") as f:
                text = section(json.load(f))
        except (OSError, ValueError, KeyError) as e:
            text = ("\n## GenICam: `lxcam grab` beside `arv-camera-test-0.8`\n\n"
                    f"Not measured: {e}.\n")
        with open(o.out, "a", encoding="utf-8") as f:
            f.write(text)
        print(text)
        return
    o.pin = ["taskset", "-c", o.consumer_cpus] if o.consumer_cpus else []
    o.emulator_pin = ["taskset", "-c", o.emulator_cpu] if o.emulator_cpu else []
    o.lxcam = os.path.abspath(o.lxcam)
    with tempfile.TemporaryDirectory(prefix="lxcam-genicam-bench.") as work:
        locks = os.path.join(work, "locks")
        os.mkdir(locks)
        o.env = dict(os.environ, MVSIM_SIM="0", MVSIM_GENICAM="127.0.0.1", MVSIM_LOCK_DIR=locks)
        o.env.pop("MVSIM_DEVICES", None)
        res = measure(o)
    with open(o.out, "w", encoding="utf-8") as f:
        json.dump(res, f, indent=1)


if __name__ == "__main__":
    main()
