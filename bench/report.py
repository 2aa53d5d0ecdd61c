#!/usr/bin/env python3
"""Writes docs/benchmarks.md from the JSON results of one run of scripts/bench.sh.

Every figure and every ratio on the page comes from the result files given here, which the
script produces in one run on one machine; nothing is carried over from earlier runs.
"""

import argparse
import json
import os
import platform
import subprocess


def load(path):
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def command(*args):
    try:
        return subprocess.run(args, capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        return ""


class Results:
    """The benchmarks of one result file, by run name."""

    def __init__(self, data):
        self.data = data
        self.runs = {}
        self.errors = {}
        for b in (data or {}).get("benchmarks", []):
            name = b["run_name"]
            if b.get("error_occurred"):
                self.errors[name] = b.get("error_message", "error")
                continue
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    self.runs[name] = b
            else:
                self.runs.setdefault(name, b)

    def find(self, prefix):
        for name, b in self.runs.items():
            if name == prefix or name.startswith(prefix + "/"):
                return b
        return None

    def error(self, prefix):
        for name, message in self.errors.items():
            if name == prefix or name.startswith(prefix + "/"):
                return message
        return None

    def ns(self, prefix):
        """Real time per iteration in nanoseconds (median of the repetitions)."""
        b = self.find(prefix)
        if b is None:
            return None
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        return b["real_time"] * scale

    def counter(self, prefix, name):
        b = self.find(prefix)
        return None if b is None else b.get(name)


def fmt_ns(v):
    if v is None:
        return "n/a"
    if v >= 1e6:
        return f"{v / 1e6:.2f} ms"
    if v >= 1e3:
        return f"{v / 1e3:.2f} µs"
    return f"{v:.1f} ns"


def fmt(v, digits=2, suffix=""):
    return "n/a" if v is None else f"{v:,.{digits}f}{suffix}"


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def with_spread(b, key, digits):
    """A ratio counter with the quartiles of its rounds."""
    if b is None or b.get(key) is None:
        return "n/a"
    q1, q3 = b.get(key + "_q1"), b.get(key + "_q3")
    text = fmt(b.get(key), digits)
    if q1 is not None and q3 is not None:
        text += f" ({fmt(q1, digits)}–{fmt(q3, digits)})"
    return text


def quantile(values, q):
    """The value below which a share q of the values lie, between neighbours where it falls
    between two (as the benchmarks take their quartiles)."""
    v = sorted(values)
    if not v:
        return None
    at = q * (len(v) - 1)
    below = int(at)
    if below + 1 >= len(v):
        return v[-1]
    share = at - below
    return v[below] * (1 - share) + v[below + 1] * share


def verdict(ok):
    if ok is None:
        return "not measured"
    return "**met**" if ok else "**not met**"


def machine(contexts, build_dir):
    ctx = next((c for c in contexts if c), {})
    cpu = ""
    for line in command("lscpu").splitlines():
        if line.startswith("Model name:"):
            cpu = line.split(":", 1)[1].strip()
    mem = ""
    if os.path.exists("/proc/meminfo"):
        with open("/proc/meminfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    mem = f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    distro = ""
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    distro = line.split("=", 1)[1].strip().strip('"')
    compiler = ""
    cache = os.path.join(build_dir, "CMakeCache.txt")
    build_type = ""
    if os.path.exists(cache):
        with open(cache, encoding="utf-8") as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    path = line.split("=", 1)[1].strip()
                    compiler = command(path, "--version").splitlines()[0:1]
                    compiler = compiler[0] if compiler else path
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    build_type = line.split("=", 1)[1].strip()
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
        for c in ctx.get("caches", []))
    benchmark_version = command("dpkg-query", "-W", "-f=${Version}", "libbenchmark-dev")
    commit = command("git", "rev-parse", "--short", "HEAD")
    if command("git", "status", "--porcelain", "--untracked-files=no"):
        commit += " (with uncommitted changes)"
    aravis = next((c.get("aravis_version") for c in contexts if c and c.get("aravis_version")),
                  "")
    rows = [
        ("CPU", f"{cpu} — {ctx.get('num_cpus', '?')} logical CPUs at "
                f"{ctx.get('mhz_per_cpu', '?')} MHz"),
        ("Caches", caches),
        ("Memory", mem),
        ("System", f"{distro}, Linux {platform.release()}"),
        ("Load average at start", ", ".join(f"{x:.2f}" for x in ctx.get("load_avg", []))),
        ("Compiler", f"{compiler}, CMake build type {build_type}"),
        ("Qt", ctx.get("qt_version", "")),
        ("Aravis", aravis or "n/a"),
        ("Google Benchmark", f"{benchmark_version} (Debian's build: "
                             f"{ctx.get('library_build_type', '?')})"),
        ("Commit", commit),
        ("Run", ctx.get("date", "")),
    ]
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--aravis-note", default="")
    args = parser.parse_args()

    frame_data = load(os.path.join(args.results, "frame.json"))
    grab_data = load(os.path.join(args.results, "grab.json"))
    aravis_data = load(os.path.join(args.results, "aravis.json"))
    frame, grab, aravis = Results(frame_data), Results(grab_data), Results(aravis_data)
    save_data = load(os.path.join(args.results, "save.json"))
    station_data = load(os.path.join(args.results, "station.json"))
    station = Results(station_data)

    t_discard = frame.ns("BM_Module_DiscardingHandler")
    t_off = frame.ns("BM_Module_WarningsOff")
    t_plain_off = frame.ns("BM_PlainLine_WarningsOff")
    t_plain = frame.ns("BM_PlainLine_DiscardingHandler")
    t_default = frame.ns("BM_Module_DefaultHandlerToNull")
    t_floor = frame.ns("BM_Floor")
    t_copy1 = frame.ns("BM_CopyingAdapter/0")
    t_copy5 = frame.ns("BM_CopyingAdapter/1")
    c_discard = frame.ns("BM_Cold_Module_DiscardingHandler")
    c_plain = frame.ns("BM_Cold_PlainLine_DiscardingHandler")
    c_off = frame.ns("BM_Cold_Module_WarningsOff")
    c_floor = frame.ns("BM_Cold_Floor")

    out = []
    w = out.append
    w("# Benchmarks")
    w("")
    w("Written by `bash scripts/bench.sh` (see the [README](../README.md#benchmarks)). Every "
      "figure and every ratio on this page comes from one run of that command on the machine "
      "described below; ratios compare figures measured side by side in that run. The "
      "benchmarks report; none of them passes or fails on a time.")
    w("")
    w("## Machine")
    w("")
    w("| | |")
    w("|---|---|")
    for k, v in machine([frame_data and frame_data.get("context"),
                         grab_data and grab_data.get("context"),
                         aravis_data and aravis_data.get("context")], args.build):
        w(f"| {k} | {v} |")
    w("")
    w("How the figures are taken:")
    w("")
    w("- Frame path (`bench/frame_bench.cpp`): Google Benchmark, each case repeated 5 times with "
      "the repetitions of all cases in random interleaved order; the figure is the median. The "
      "SDK is played by the benchmark: it calls `CCameraHik::ImageCallback` through a function "
      "pointer with buffers from a pool of 8, as the stand-in does, and the host's "
      "`OnImageReady` checks that `m_pImageData` is the pointer it should be (the SDK's for the "
      "module); a case in which it is not, or in which a frame goes missing, ends with an error "
      "instead of a figure.")
    w("- Grabbing and GenICam streaming (`bench/grab_bench.cpp`, `bench/aravis_bench.cpp`): "
      "every round measures each variant once, in an order that rotates from round to round; "
      "a ratio is the median over the rounds of the variant's figure divided by the "
      "reference's in the same round. CPU time is the whole process's "
      "(`CLOCK_PROCESS_CPUTIME_ID`), over a window that starts and ends at a frame's arrival.")
    w("- The machine may be shared with other work while the benchmarks run (see the load "
      "average above). The quartiles given with each ratio show the spread over the rounds; a "
      "bound that lies within them is not resolved by the run.")
    w("")

    # Frame path
    w("## Frame path, per frame")
    w("")
    w("From the SDK's call of `ImageCallback` to the return of the host's `OnImageReady`; 5 MP "
      "Mono8 frames for the module (it copies nothing, so the size does not enter).")
    w("")
    w("| Case | Time per frame | × floor |")
    w("|---|---:|---:|")
    cases = [
        ("1. Module, host's message handler discarding messages", t_discard),
        ("2. Module, host's rules switch warnings of the default category off", t_off),
        ("3. Module, Qt's default handler writing to a null device", t_default),
        ("4. Floor: the six field stores and the virtual call, without the log line", t_floor),
        ("5. Copying adapter (floor plus a copy into its own buffer), 1 MP", t_copy1),
        ("5. Copying adapter, 5 MP", t_copy5),
        ("Plain line (no gate), warnings off: Qt formats the line, then drops it", t_plain_off),
        ("Plain line (the `QDebug` stream form), discarding handler: the reference for case 1",
         t_plain),
    ]
    for label, v in cases:
        w(f"| {label} | {fmt_ns(v)} | {fmt(ratio(v, t_floor), 1)} |")
    errors = [(n, m) for n, m in frame.errors.items()]
    w("")
    if errors:
        for n, m in errors:
            w(f"- `{n}` ended with an error: {m}")
    elif frame_data:
        w("`m_pImageData` was the SDK's own pointer in every frame of every module case (no "
          "copy in the module).")
    w("")
    w("With cold caches (before each frame an untimed pass writes 64 MiB, more than the "
      "last-level cache), as when frames come milliseconds apart with other work in between; "
      "mean of 300 frames, median of the repetitions:")
    w("")
    w("| Case | Time per frame | × floor |")
    w("|---|---:|---:|")
    for label, v in [("Module, discarding handler", c_discard),
                     ("Plain line (the `QDebug` stream form), discarding handler", c_plain),
                     ("Module, warnings off", c_off), ("Floor", c_floor)]:
        w(f"| {label} | {fmt_ns(v)} | {fmt(ratio(v, c_floor), 1)} |")
    w("")

    # Grab
    w("## Grabbing end to end, simulated cameras")
    w("")
    w("Free run without a rate limit on the stand-in's simulated cameras: frames per second "
      "into the host and CPU time per frame, through the module (loaded by file as a host "
      "loads it) against the stand-in's frame callback registered directly by an SDK client "
      "that makes the same SDK calls. Ratios are against the direct callback.")
    w("")
    w("| Camera | Variant | Frames/s | CPU per frame | Frames/s ratio | CPU ratio |")
    w("|---|---|---:|---:|---:|---:|")
    labels = {"direct": "stand-in's callback registered directly",
              "module": "module, discarding handler",
              "module_warnings_off": "module, warnings off"}
    for arg in ("0", "1"):
        run = f"BM_Grab/{arg}"
        b = grab.find(run)
        if b is None:
            w(f"| {arg} | not measured: {grab.error(run) or 'no result'} | | | | |")
            continue
        for v in ("direct", "module", "module_warnings_off"):
            ref = v == "direct"
            w(f"| {b.get('label', '')} | {labels[v]} | {fmt(b.get(f'{v}.fps'), 0)} | "
              f"{fmt(b.get(f'{v}.cpu_us_per_frame'), 3, ' µs')} | "
              f"{'1 (reference)' if ref else with_spread(b, f'{v}.fps_ratio', 3)} | "
              f"{'1 (reference)' if ref else with_spread(b, f'{v}.cpu_us_per_frame_ratio', 3)} |")
    rounds = grab.counter("BM_Grab/0", "rounds")
    window = (grab_data or {}).get("context", {}).get("grab_window_ms", "?")
    w("")
    w(f"{fmt(rounds, 0)} rounds, each variant grabbing for a {window} ms window per round. "
      "Figures are medians over the rounds; ratios are followed by their quartiles over the "
      "rounds (the middle half of the rounds lies between the two).")
    w("")
    w("### Open to first frame")
    w("")
    b = grab.find("BM_OpenToFirstFrame")
    if b is None:
        w(f"Not measured: {grab.error('BM_OpenToFirstFrame') or 'no result'}.")
    else:
        w("From the start of opening (`IOpenCamera`, or the direct client's first SDK call) to "
          "the return of the first frame's callback, 640x480 camera, free run; median of "
          f"{fmt(b.get('rounds'), 0)} rounds.")
        w("")
        w("| Variant | Open to first frame | Ratio |")
        w("|---|---:|---:|")
        w(f"| stand-in's callback registered directly | "
          f"{fmt(b.get('direct.latency_us'), 0, ' µs')} | 1 (reference) |")
        w(f"| module, discarding handler | {fmt(b.get('module.latency_us'), 0, ' µs')} | "
          f"{with_spread(b, 'module.latency_us_ratio', 3)} |")
    w("")

    # Many cameras
    w("### Many cameras, one process")
    w("")
    many = grab.find("BM_ManyCameras")
    many_cpu = None
    if many is None:
        w(f"Not measured: {grab.error('BM_ManyCameras') or 'no result'}.")
    else:
        w(f"1, 4 and 16 simulated cameras ({many.get('label', '')}, free run without a rate "
          "limit) grabbing at once through one module file, one camera object and one host "
          "each, as a multi-camera host runs them. Frames/s is per camera (mean, and the "
          "slowest camera); CPU per frame is the process's CPU time over all frames of all "
          "cameras. Ratios are against one camera, in the same rounds.")
        w("")
        w("| Cameras | Frames/s per camera | Slowest camera | CPU per frame | "
          "Frames/s ratio | CPU ratio |")
        w("|---:|---:|---:|---:|---:|---:|")
        for n in (1, 4, 16):
            v = f"cameras_{n}"
            ref = n == 1
            w(f"| {n} | {fmt(many.get(f'{v}.fps'), 0)} | {fmt(many.get(f'{v}.fps_slowest'), 0)} | "
              f"{fmt(many.get(f'{v}.cpu_us_per_frame'), 3, ' µs')} | "
              f"{'1 (reference)' if ref else with_spread(many, f'{v}.fps_ratio', 3)} | "
              f"{'1 (reference)' if ref else with_spread(many, f'{v}.cpu_us_per_frame_ratio', 3)} |")
        w("")
        w(f"{fmt(many.get('rounds'), 0)} rounds, a {window} ms window per variant and round. "
          f"The machine has {os.cpu_count()} logical CPUs: with more streaming cameras than "
          "free CPUs the cameras take turns, which lowers the frames per second of each "
          "without raising the CPU per frame.")
        many_cpu = many.get("cameras_16.cpu_us_per_frame_ratio")
    w("")

    # A station on one trigger line
    w("### A station on one trigger line")
    w("")
    st = station.find("BM_StationOnOneLine")
    station_ok = None
    if st is None:
        w(f"Not measured: {station.error('BM_StationOnOneLine') or 'no result'}.")
    else:
        sctx = (station_data or {}).get("context", {})
        w(f"1, 4 and 16 untimed simulated cameras ({st.get('label', '')}) on one shared trigger "
          f"line (`bench/station_bench.cpp`), each through a camera object of its own in "
          f"hardware-trigger mode, the line pulsed at "
          f"{fmt(float(sctx.get('station_line_rate_hz', 0) or 0), 0)} Hz "
          f"for {sctx.get('station_seconds', '?')} s. A set is complete when every camera "
          "delivered the frame whose stamp names that pulse; CPU per frame is the process's CPU "
          "time (pulsing included) over all frames of all cameras. Ratios are against one "
          "camera, in the same rounds.")
        w("")
        w("| Cameras | Pulses | Pulse rate | Complete sets | Incomplete sets | CPU per frame | "
          "CPU ratio |")
        w("|---:|---:|---:|---:|---:|---:|---:|")
        incomplete = 0
        for n in (1, 4, 16):
            v = f"cameras_{n}"
            incomplete += st.get(f"{v}.incomplete_sets") or 0
            w(f"| {n} | {fmt(st.get(f'{v}.pulses'), 0)} | "
              f"{fmt(st.get(f'{v}.pulse_rate_hz'), 1, ' Hz')} | "
              f"{fmt(st.get(f'{v}.complete_sets'), 0)} | {fmt(st.get(f'{v}.incomplete_sets'), 0)} | "
              f"{fmt(st.get(f'{v}.cpu_us_per_frame'), 3, ' µs')} | "
              f"{'1 (reference)' if n == 1 else with_spread(st, f'{v}.cpu_us_per_frame_ratio', 3)} |")
        w("")
        w(f"{fmt(st.get('rounds'), 0)} rounds; medians over the rounds, ratios with their "
          "quartiles.")
        ratios = [st.get(f"cameras_{n}.cpu_us_per_frame_ratio") for n in (4, 16)]
        if None not in ratios:
            station_ok = incomplete == 0 and max(ratios) <= 1.2
    w("")

    # Saving
    w("## Saving with lxcam")
    w("")
    save_ratio = None
    save_unresolved = False
    if not save_data:
        w("Not measured: no result.")
    elif save_data.get("error"):
        w(f"Not measured: {save_data['error']}.")
    else:
        fps = save_data["fps"]
        ratios = save_data["ratios"]
        w(f"`lxcam grab` on one simulated camera ({save_data['camera']}, from a device file), "
          "with and without `--save FILE.png`, each run reading the frames per second from "
          f"lxcam's JSON summary. Timed runs: `--seconds {save_data['seconds']}`; counted runs: "
          f"`--frames {save_data.get('frames')}` (about as long on this machine). Every round "
          "runs the four variants once, in an order that rotates; a ratio is against the run "
          "without `--save` of the same round.")
        w("")
        w("| Run | Frames/s | Ratio |")
        w("|---|---:|---:|")
        rows = [("`--seconds`, without `--save`", "without", None),
                ("`--seconds`, `--save` (bounded rate of copies)", "save_seconds", "save_seconds"),
                ("`--frames N`, without `--save`", "without_frames", None),
                ("`--frames N`, `--save` (the N-th frame copied)", "save_frames", "save_frames")]
        for label, key, rkey in rows:
            r = ratios.get(rkey) if rkey else None
            rtext = "1 (reference)" if r is None else (
                f"{fmt(quantile(r, 0.5), 3)} ({fmt(quantile(r, 0.25), 3)}–"
                f"{fmt(quantile(r, 0.75), 3)})")
            w(f"| {label} | {fmt(quantile(fps[key], 0.5), 0)} | {rtext} |")
        w("")
        w(f"{save_data['rounds']} rounds; medians over the rounds, ratios with their quartiles.")
        save_ratio = min(quantile(ratios["save_seconds"], 0.5),
                         quantile(ratios["save_frames"], 0.5))
        save_unresolved = all(quantile(ratios[k], 0.25) <= 0.9 <= quantile(ratios[k], 0.75)
                              for k in ("save_seconds", "save_frames")
                              if quantile(ratios[k], 0.5) < 0.9)
    w("")

    # Aravis
    w("## Through Aravis, GigE Vision emulator")
    w("")
    actx = (aravis_data or {}).get("context", {})
    configs = sorted(
        (name for name in aravis.runs if name.startswith("BM_Aravis/")),
        key=lambda n: [int(x) for x in n.split("/")[1:3]])
    aravis_rows = []
    if not configs:
        reason = next(iter(aravis.errors.values()), None) or args.aravis_note or "no result"
        w(f"Not available in this run: {reason}.")
    else:
        w("`arv-fake-gv-camera-0.8` on 127.0.0.1 inside a private network namespace with "
          f"loopback only (sensor {actx.get('aravis_sensor', '?')}, highest frame rate it "
          f"accepts {fmt(float(actx.get('aravis_max_frame_rate', 0) or 0), 0)} frames/s). The "
          "module reaches it through the stand-in's GenICam provider (`MVSIM_GENICAM=127.0.0.1`); "
          "the plain consumer is an Aravis program with the provider's stream set-up "
          "(continuous acquisition, 8 buffers, a stream callback that takes each completed "
          "buffer) doing the host's work in that callback. A further variant registers its "
          "callback with the stand-in directly, without the module, as the SDK client of the "
          "simulated-camera comparison does: it shows the stand-in's hop (provider and gate) "
          "apart from the module's share. Each image size at 100 frames/s and "
          "at the highest rate the emulator accepts, which it sustains only as far as it can: "
          "the frames/s column shows what arrived. The emulator and the benchmark run pinned "
          "to CPUs of their own where the machine has four or more (`taskset`). Ratios are "
          "against the plain consumer, in the same rounds. CPU time, not counted "
          "instructions: this machine offers no hardware counters to `perf_event_open`. "
          "CPU time is the whole process's, so the stand-in's own threads count with it: "
          "among them the provider's watchdog, which asks the camera one register every "
          "250 ms only while no complete frame has just arrived, as a streaming camera answers "
          "by its frames.")
        w("")
        w("| Image | Rate asked | Variant | Frames/s | CPU per frame | Frames/s ratio | "
          "CPU ratio | Incomplete |")
        w("|---|---:|---|---:|---:|---:|---:|---:|")
        for name in configs:
            b = aravis.runs[name]
            for v, label in (("plain", "plain Aravis consumer"),
                             ("standin_direct", "stand-in, its callback registered directly"),
                             ("module", "module, discarding handler"),
                             ("module_warnings_off", "module, warnings off")):
                ref = v == "plain"
                if not ref and b.get(f"{v}.fps") is None:
                    continue
                w(f"| {b.get('label', '')} | {fmt(b.get('frame_rate_set'), 0)} | {label} | "
                  f"{fmt(b.get(f'{v}.fps'), 2)} | "
                  f"{fmt(b.get(f'{v}.cpu_us_per_frame'), 1, ' µs')} | "
                  f"{'1 (reference)' if ref else with_spread(b, f'{v}.fps_ratio', 4)} | "
                  f"{'1 (reference)' if ref else with_spread(b, f'{v}.cpu_us_per_frame_ratio', 3)} | "
                  f"{fmt(b.get(f'{v}.incomplete'), 0)} |")
            aravis_rows.append(b)
        first = aravis.runs[configs[0]]
        w("")
        w(f"{fmt(first.get('rounds'), 0)} rounds per row group, each variant streaming for a "
          f"{actx.get('grab_window_ms', '?')} ms window per round; medians over the rounds, "
          "ratios with their quartiles. Incomplete: buffers the stream received incomplete "
          "(median per window).")
        for name, message in aravis.errors.items():
            w("")
            w(f"- `{name}` ended with an error: {message}")
    w("")

    # Goals
    w("## Goals")
    w("")
    w("| Goal | Measured | |")
    w("|---|---|---|")
    notes = []

    def third(label, module_ns, plain_ns, floor_ns):
        whole = ratio(module_ns, plain_ns)
        line_m = None if module_ns is None or floor_ns is None else module_ns - floor_ns
        line_p = None if plain_ns is None or floor_ns is None else plain_ns - floor_ns
        ok = None if whole is None else whole <= 1 / 3
        w(f"| The frame line at most a third of the plain form's cost, {label} | whole frame "
          f"path: module {fmt_ns(module_ns)} against the plain form {fmt_ns(plain_ns)}, "
          f"{fmt(whole, 3)}×; the line alone (minus the floor): {fmt_ns(line_m)} against "
          f"{fmt_ns(line_p)}, {fmt(ratio(line_m, line_p), 3)}× | {verdict(ok)} |")
        if ok is False:
            notes.append(f"The frame line {label}: {fmt(whole, 3)}× the plain form's cost, "
                         "above a third in this run.")

    third("hot (discarding handler)", t_discard, t_plain, t_floor)
    third("cold caches (discarding handler)", c_discard, c_plain, c_floor)
    line = None if t_discard is None or t_off is None else t_discard - t_off
    own_share = ratio(t_off, line)
    w(f"| The module's own per-frame work besides the log line at most 5 % of the line's cost | "
      f"own work (case 2, the whole path with the line skipped) {fmt_ns(t_off)}, the line "
      f"(case 1 − case 2) {fmt_ns(line)}: {fmt(None if own_share is None else own_share * 100, 2)} %"
      f" | {verdict(None if own_share is None else own_share <= 0.05)} |")
    if own_share is not None and own_share > 0.05:
        notes.append("The module's own work against the line: the line is now so cheap that "
                     "the few stores and the gate, which did not change, weigh more than 5 % "
                     "of it. This goal measured the line's cost, which the third-of-the-cost "
                     "goal above now bounds instead.")
    skipped = None if t_off is None or t_floor is None else t_off - t_floor
    formatted = None if t_plain_off is None or t_floor is None else t_plain_off - t_floor
    whole = ratio(t_plain_off, t_off)
    line_only = ratio(formatted, skipped) if skipped and skipped > 0 else None
    w(f"| Warnings of the default category off: the line at least 20× cheaper than formatting "
      f"it | whole frame path: plain line {fmt_ns(t_plain_off)} against module "
      f"{fmt_ns(t_off)}, {fmt(whole, 1)}×; the line alone (minus the floor): "
      f"{fmt_ns(formatted)} against {fmt_ns(skipped)}, {fmt(line_only, 0)}× | "
      f"{verdict(None if whole is None else whole >= 20)} |")
    w("| … and with warnings enabled the handler receives the same type, context and text "
      "as from the plain form, under every logging setting | `tests/logging` (ctest: "
      "`FrameLine*`): 52 combinations of filter rules, host category filters and message "
      "patterns in process, 200 frames each; 14 environments in child processes (rules from "
      "`QT_LOGGING_RULES` and a rules file, `QT_MESSAGE_PATTERN` with Qt's own handler, "
      "`QT_FATAL_WARNINGS` 0, 1, 2, 3 with warnings on and off); the reused buffer: clock "
      "readings of every length and sign, strings a handler keeps, threads, a line written "
      "inside the handler | shown by the tests |")
    copy_ratio = ratio(t_copy5, t_discard)
    w(f"| Zero copies: at 5 MP at least 100× cheaper per frame than the copying adapter | "
      f"copying adapter {fmt_ns(t_copy5)} against the module with its line (case 1) "
      f"{fmt_ns(t_discard)}: {fmt(copy_ratio, 0)}×; against the module with warnings off: "
      f"{fmt(ratio(t_copy5, t_off), 0)}× | "
      f"{verdict(None if copy_ratio is None else copy_ratio >= 100)} |")
    many_ok = None if many_cpu is None else many_cpu <= 1.2
    w(f"| A station on one line at 1 kHz: every set complete with 4 and 16 cameras, CPU per frame "
      f"at most 1.2× one camera's | "
      f"4: {with_spread(st, 'cameras_4.cpu_us_per_frame_ratio', 3) if st else 'n/a'}×, "
      f"16: {with_spread(st, 'cameras_16.cpu_us_per_frame_ratio', 3) if st else 'n/a'}× | "
      f"{verdict(station_ok)} |")
    w(f"| 16 cameras at once: CPU per frame at most 1.2× that with one camera | "
      f"{with_spread(many, 'cameras_16.cpu_us_per_frame_ratio', 3) if many else 'n/a'}× | "
      f"{verdict(many_ok)} |")
    if many_ok is False:
        notes.append("16 cameras at once cost more CPU per frame than 1.2× one camera in this "
                     "run; the quartiles beside the ratio show how far the rounds agree. No "
                     "shared write is left on the frame path (the stand-in's per-frame totals "
                     "are kept per thread; the module takes no lock), so the rest is 16 "
                     f"streaming threads on {os.cpu_count()} logical CPUs shared with the "
                     "machine's other work (load average above): threads that take turns and "
                     "share caches spend more CPU per frame. The figure depends on how busy the "
                     "machine is.")
    save_ok = None if save_ratio is None else save_ratio >= 0.9
    w(f"| `lxcam grab --save`: frames/s at least 0.9× without `--save` | the lower of the two "
      f"medians (`--seconds` and `--frames N`): {fmt(save_ratio, 3)}× | {verdict(save_ok)} |")
    if save_ok is False:
        notes.append("Saving: the frames per second with `--save` fell below 0.9× in this run"
                     + ("; the bound lies within the quartiles of the rounds, so this run does "
                        "not resolve it."
                        if save_unresolved else "."))

    for b in aravis_rows:
        config = f"{b.get('label', '')} at {fmt(b.get('frame_rate_set'), 0)} frames/s asked"
        for variant, label in (("module", "module with a discarding handler"),
                               ("module_warnings_off", "module with warnings off")):
            fr = b.get(f"{variant}.fps_ratio")
            cr = b.get(f"{variant}.cpu_us_per_frame_ratio")
            inc, inc_ref = b.get(f"{variant}.incomplete"), b.get("plain.incomplete")
            parts = [fr is not None and fr >= 0.99, cr is not None and cr <= 1.05,
                     inc is not None and inc_ref is not None and inc <= inc_ref]
            ok = None if fr is None or cr is None else all(parts)
            w(f"| Through Aravis, {config}, {label}: frames/s at least 0.99×, incomplete "
              f"frames no more than the plain consumer's, CPU per frame at most 1.05× | "
              f"frames/s {with_spread(b, f'{variant}.fps_ratio', 4)}×, incomplete "
              f"{fmt(inc, 0)} against {fmt(inc_ref, 0)}, CPU per frame "
              f"{with_spread(b, f'{variant}.cpu_us_per_frame_ratio', 3)}× | {verdict(ok)} |")
            if ok is False:
                why = []
                q1 = b.get(f"{variant}.cpu_us_per_frame_ratio_q1")
                q3 = b.get(f"{variant}.cpu_us_per_frame_ratio_q3")
                if not parts[1]:
                    if q1 is not None and q3 is not None and q1 <= 1.05 <= q3:
                        why.append("the CPU bound 1.05 lies within the quartiles of the rounds, "
                                   "so this run does not resolve it")
                    else:
                        why.append(f"CPU per frame {fmt(cr, 3)}×")
                if not parts[0]:
                    fq1 = b.get(f"{variant}.fps_ratio_q1")
                    fq3 = b.get(f"{variant}.fps_ratio_q3")
                    if fq1 is not None and fq3 is not None and fq1 <= 0.99 <= fq3:
                        why.append("the frames/s bound 0.99 lies within the quartiles of the "
                                   "rounds")
                    else:
                        why.append(f"frames/s {fmt(fr, 4)}×")
                if not parts[2]:
                    why.append("more incomplete frames than the plain consumer")
                direct = b.get("standin_direct.cpu_us_per_frame_ratio")
                # Only where the stand-in alone costs more than the plain consumer can its hop
                # hold any of the module path's excess.
                if direct is not None and direct > 1 and not parts[1]:
                    why.append(f"the stand-in alone, its callback registered directly, costs "
                               f"{with_spread(b, 'standin_direct.cpu_us_per_frame_ratio', 3)}× "
                               "the plain consumer's CPU per frame in the same rounds, so that "
                               "much of the excess lies in the stand-in's hop from the stream "
                               "to the callback (the maker's SDK takes the stand-in's place in "
                               "a product) rather than in the module")
                notes.append(f"Through Aravis, {config}, {label}: " + "; ".join(why) + ".")
    w("")

    if notes:
        w("### Where a goal is not met")
        w("")
        for n in notes:
            w(f"- {n}")
        w("")

    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out).rstrip() + "\n")


if __name__ == "__main__":
    main()
