#!/usr/bin/env python3
"""Writes docs/benchmarks.md from the JSON results of one run of scripts/bench.sh.

Every figure and every ratio on the page comes from the result files given here, which the
script produces in one run on one machine; nothing is carried over from earlier runs.
"""

import argparse
import os
import sys

# The page's helpers are the modules beside this file; running it leaves no byte-code cache in
# the checkout.
sys.dont_write_bytecode = True

from report_data import (Results, fmt, fmt_ns, load, machine, quantile,  # noqa: E402
                         ratio, with_spread)
from report_goals import write_goals  # noqa: E402


class Page:
    """The page's lines as they are written, and the notes for the goals not met."""

    def __init__(self):
        self.lines = []
        self.notes = []

    def w(self, text):
        self.lines.append(text)

    def text(self):
        return "\n".join(self.lines).rstrip() + "\n"


class Inputs:
    """The result files of one run, as read, and the frame path's times."""

    def __init__(self, results_dir):
        def data(name):
            return load(os.path.join(results_dir, name))

        self.frame_data = data("frame.json")
        self.grab_data = data("grab.json")
        self.aravis_data = data("aravis.json")
        self.save_data = data("save.json")
        self.station_data = data("station.json")
        self.frame = Results(self.frame_data)
        self.grab = Results(self.grab_data)
        self.aravis = Results(self.aravis_data)
        self.station = Results(self.station_data)
        ns = self.frame.ns
        self.t_discard = ns("BM_Module_DiscardingHandler")
        self.t_off = ns("BM_Module_WarningsOff")
        self.t_plain_off = ns("BM_PlainLine_WarningsOff")
        self.t_plain = ns("BM_PlainLine_DiscardingHandler")
        self.t_default = ns("BM_Module_DefaultHandlerToNull")
        self.t_floor = ns("BM_Floor")
        self.t_copy1 = ns("BM_CopyingAdapter/0")
        self.t_copy5 = ns("BM_CopyingAdapter/1")
        self.c_discard = ns("BM_Cold_Module_DiscardingHandler")
        self.c_plain = ns("BM_Cold_PlainLine_DiscardingHandler")
        self.c_off = ns("BM_Cold_Module_WarningsOff")
        self.c_floor = ns("BM_Cold_Floor")
        # Filled in by the sections that measure them, read by the goals.
        self.window = "?"
        self.many = None
        self.many_cpu = None
        self.st = None
        self.station_ok = None
        self.save_ratio = None
        self.save_unresolved = False
        self.aravis_rows = []


def write_machine(page, inp, build_dir):
    w = page.w
    w("# Benchmarks")
    w("")
    w("Written by `bash scripts/bench.sh` (see the [README](../README.md#benchmarks)). Every "
      "figure and every ratio on this page comes from one run of that command on the machine "
      "described below; ratios compare figures measured side by side in that run. Each "
      "benchmark states its goals, measures its reference in the same run and says **met** or "
      "**missed** for each; a benchmark that must keep up with a camera misses its goal with "
      "one dropped frame, whatever its rate. The command ends with exit code 1 when a goal is "
      "missed. The whole run is held to three CPUs (`taskset`), so that its figures do not "
      "depend on how many the machine has.")
    w("")
    w("## Machine")
    w("")
    w("| | |")
    w("|---|---|")
    for k, v in machine([inp.frame_data and inp.frame_data.get("context"),
                         inp.grab_data and inp.grab_data.get("context"),
                         inp.aravis_data and inp.aravis_data.get("context")], build_dir):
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


def write_frame_path(page, inp):
    w = page.w
    w("## Frame path, per frame")
    w("")
    w("From the SDK's call of `ImageCallback` to the return of the host's `OnImageReady`; 5 MP "
      "Mono8 frames for the module (it copies nothing, so the size does not enter).")
    w("")
    w("| Case | Time per frame | × floor |")
    w("|---|---:|---:|")
    cases = [
        ("1. Module, host's message handler discarding messages", inp.t_discard),
        ("2. Module, host's rules switch warnings of the default category off", inp.t_off),
        ("3. Module, Qt's default handler writing to a null device", inp.t_default),
        ("4. Floor: the six field stores and the virtual call, without the log line",
         inp.t_floor),
        ("5. Copying adapter (floor plus a copy into its own buffer), 1 MP", inp.t_copy1),
        ("5. Copying adapter, 5 MP", inp.t_copy5),
        ("Plain line (no gate), warnings off: Qt formats the line, then drops it",
         inp.t_plain_off),
        ("Plain line (the `QDebug` stream form), discarding handler: the reference for case 1",
         inp.t_plain),
    ]
    for label, v in cases:
        w(f"| {label} | {fmt_ns(v)} | {fmt(ratio(v, inp.t_floor), 1)} |")
    errors = [(n, m) for n, m in inp.frame.errors.items()]
    w("")
    if errors:
        for n, m in errors:
            w(f"- `{n}` ended with an error: {m}")
    elif inp.frame_data:
        w("`m_pImageData` was the SDK's own pointer in every frame of every module case (no "
          "copy in the module).")
    w("")
    w("With cold caches (before each frame an untimed pass writes 64 MiB, more than the "
      "last-level cache), as when frames come milliseconds apart with other work in between; "
      "mean of 300 frames, median of the repetitions:")
    w("")
    w("| Case | Time per frame | × floor |")
    w("|---|---:|---:|")
    for label, v in [("Module, discarding handler", inp.c_discard),
                     ("Plain line (the `QDebug` stream form), discarding handler", inp.c_plain),
                     ("Module, warnings off", inp.c_off), ("Floor", inp.c_floor)]:
        w(f"| {label} | {fmt_ns(v)} | {fmt(ratio(v, inp.c_floor), 1)} |")
    w("")


def write_grab(page, inp):
    w = page.w
    grab = inp.grab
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
    inp.window = (inp.grab_data or {}).get("context", {}).get("grab_window_ms", "?")
    w("")
    w(f"{fmt(rounds, 0)} rounds, each variant grabbing for a {inp.window} ms window per round. "
      "Figures are medians over the rounds; ratios are followed by their quartiles over the "
      "rounds (the middle half of the rounds lies between the two).")
    w("")


def write_open_to_first_frame(page, inp):
    w = page.w
    w("### Open to first frame")
    w("")
    b = inp.grab.find("BM_OpenToFirstFrame")
    if b is None:
        w(f"Not measured: {inp.grab.error('BM_OpenToFirstFrame') or 'no result'}.")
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


def write_many_cameras(page, inp):
    w = page.w
    w("### Many cameras, one process")
    w("")
    many = inp.many = inp.grab.find("BM_ManyCameras")
    if many is None:
        w(f"Not measured: {inp.grab.error('BM_ManyCameras') or 'no result'}.")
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
            w(f"| {n} | {fmt(many.get(f'{v}.fps'), 0)} | "
              f"{fmt(many.get(f'{v}.fps_slowest'), 0)} | "
              f"{fmt(many.get(f'{v}.cpu_us_per_frame'), 3, ' µs')} | "
              f"{'1 (reference)' if ref else with_spread(many, f'{v}.fps_ratio', 3)} | "
              f"{'1 (reference)' if ref else with_spread(many, f'{v}.cpu_us_per_frame_ratio', 3)}"
              " |")
        w("")
        w(f"{fmt(many.get('rounds'), 0)} rounds, a {inp.window} ms window per variant and round. "
          f"The machine has {os.cpu_count()} logical CPUs: with more streaming cameras than "
          "free CPUs the cameras take turns, which lowers the frames per second of each "
          "without raising the CPU per frame.")
        inp.many_cpu = many.get("cameras_16.cpu_us_per_frame_ratio")
    w("")


def write_station(page, inp):
    w = page.w
    w("### A station on one trigger line")
    w("")
    st = inp.st = inp.station.find("BM_StationOnOneLine")
    if st is None:
        w(f"Not measured: {inp.station.error('BM_StationOnOneLine') or 'no result'}.")
    else:
        sctx = (inp.station_data or {}).get("context", {})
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
              f"{fmt(st.get(f'{v}.complete_sets'), 0)} | "
              f"{fmt(st.get(f'{v}.incomplete_sets'), 0)} | "
              f"{fmt(st.get(f'{v}.cpu_us_per_frame'), 3, ' µs')} | "
              f"{'1 (reference)' if n == 1 else with_spread(st, f'{v}.cpu_us_per_frame_ratio', 3)}"
              " |")
        w("")
        w(f"{fmt(st.get('rounds'), 0)} rounds; medians over the rounds, ratios with their "
          "quartiles.")
        ratios = [st.get(f"cameras_{n}.cpu_us_per_frame_ratio") for n in (4, 16)]
        if None not in ratios:
            inp.station_ok = incomplete == 0 and max(ratios) <= 1.2
    w("")


def write_saving(page, inp):
    w = page.w
    save_data = inp.save_data
    w("## Saving with lxcam")
    w("")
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
        inp.save_ratio = min(quantile(ratios["save_seconds"], 0.5),
                             quantile(ratios["save_frames"], 0.5))
        inp.save_unresolved = all(quantile(ratios[k], 0.25) <= 0.9 <= quantile(ratios[k], 0.75)
                                  for k in ("save_seconds", "save_frames")
                                  if quantile(ratios[k], 0.5) < 0.9)
    w("")


def write_aravis_table(page, inp, configs):
    w = page.w
    actx = (inp.aravis_data or {}).get("context", {})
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
        b = inp.aravis.runs[name]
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
        inp.aravis_rows.append(b)
    first = inp.aravis.runs[configs[0]]
    w("")
    w(f"{fmt(first.get('rounds'), 0)} rounds per row group, each variant streaming for a "
      f"{actx.get('grab_window_ms', '?')} ms window per round; medians over the rounds, "
      "ratios with their quartiles. Incomplete: buffers the stream received incomplete "
      "(median per window).")
    for name, message in inp.aravis.errors.items():
        w("")
        w(f"- `{name}` ended with an error: {message}")


def write_aravis(page, inp, aravis_note):
    w = page.w
    w("## Through Aravis, GigE Vision emulator")
    w("")
    configs = sorted(
        (name for name in inp.aravis.runs if name.startswith("BM_Aravis/")),
        key=lambda n: [int(x) for x in n.split("/")[1:3]])
    if not configs:
        reason = next(iter(inp.aravis.errors.values()), None) or aravis_note or "no result"
        w(f"Not available in this run: {reason}.")
    else:
        write_aravis_table(page, inp, configs)
    w("")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--aravis-note", default="")
    args = parser.parse_args()

    inp = Inputs(args.results)
    page = Page()
    # In the page's order: a section may leave what the goals read in inp.
    write_machine(page, inp, args.build)
    write_frame_path(page, inp)
    write_grab(page, inp)
    write_open_to_first_frame(page, inp)
    write_many_cameras(page, inp)
    write_station(page, inp)
    write_saving(page, inp)
    write_aravis(page, inp, args.aravis_note)
    write_goals(page, inp)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(page.text())


if __name__ == "__main__":
    main()
