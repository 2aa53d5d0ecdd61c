"""python3 -m lxcam list | grab KEY [--frames N] [--json]: a quick look at the cameras of a
module; --json prints the JSON lxcam list --json / lxcam grab --json print (the same fields).

Exit codes as lxcam's: 3 module, 4 no such camera, 5 open refused, 6 start refused, 7 no frame
before the timeout, 8 a property refused, 9 camera lost, 10 device file unusable, 130 Ctrl-C.
"""

import argparse
import json
import sys
import time

import lxcam

EXIT_CODES = (
    (lxcam.ModuleNotLoadable, 3),
    (lxcam.NoCamera, 4),
    (lxcam.OpenRefused, 5),
    (lxcam.StartRefused, 6),
    (lxcam.FrameTimeout, 7),
    (lxcam.PropertyRefused, 8),
    (lxcam.CameraLost, 9),
    (lxcam.DeviceFileUnusable, 10),
    (lxcam.Error, 1),
)


def whole(least, most, what):
    """An argparse type: a whole number from least to most, else a usage error (exit 2) that
    says what is wanted, as lxcam says it."""
    def read(text):
        try:
            number = int(text, 10)
        except ValueError:
            number = None
        if number is None or not least <= number <= most:
            raise argparse.ArgumentTypeError(f"'{text}' is not {what}")
        return number
    return read


def parse(argv):
    parser = argparse.ArgumentParser(prog="python3 -m lxcam",
                                     description="Lists the cameras of a camera module, or "
                                     "grabs frames from one.")
    parser.add_argument("--module", metavar="PATH", help="load this module file")
    parser.add_argument("--plugins", metavar="DIR", help="load DIR/lxCam_CODE.so")
    parser.add_argument("--family", metavar="CODE", type=int, default=lxcam.DEFAULT_FAMILY,
                        help="camera-family code (default %(default)s)")
    parser.add_argument("--verbose", action="store_true", help="show the module's log lines")
    parser.add_argument("--json", action="store_true",
                        help="print the result as lxcam's JSON (also after the command)")
    commands = parser.add_subparsers(dest="command", required=True)
    tail = argparse.ArgumentParser(add_help=False)
    tail.add_argument("--json", action="store_true", default=argparse.SUPPRESS,
                      help="print the result as lxcam's JSON")
    commands.add_parser("list", help="the camera keys, numbered from 1", parents=[tail])
    grab = commands.add_parser("grab", help="grab frames from camera KEY (or number N)",
                               parents=[tail])
    grab.add_argument("camera", metavar="KEY")
    grab.add_argument("--mode", choices=lxcam.MODES, default="free-run")
    grab.add_argument("--frames", metavar="N", default=100,
                      type=whole(1, 2**63 - 1, "a whole number from 1 to 9223372036854775807"))
    grab.add_argument("--timeout", metavar="MS", default=3000,
                      type=whole(1, 86400000, "milliseconds from 1 to 86400000"),
                      help="longest wait for a frame (default %(default)s)")
    grab.add_argument("--exposure", metavar="V", type=int)
    grab.add_argument("--gain", metavar="V", type=int)
    return parser.parse_args(argv)


def grab(mod, args):
    received = 0
    last = None
    with mod.open(args.camera, mode=args.mode, exposure=args.exposure, gain=args.gain) as cam:
        began = time.monotonic()
        for last in cam.frames(args.frames, timeout=args.timeout / 1000):
            received += 1
        seconds = time.monotonic() - began
        stats = cam.stats
        key = cam.key
    print(f"camera     {key}")
    print(f"mode       {args.mode}")
    rate = received / seconds if seconds > 0 else 0.0
    print(f"frames     {received} in {seconds:.2f} s ({rate:.1f} frames/s)")
    if last is not None:
        print(f"image      {last.width} x {last.height} {last.format} {last.bits} bits")
    print(f"queue      received {stats['received']}, delivered {stats['delivered']}, "
          f"dropped {stats['dropped']}")
    stream = stats["stream"]
    if stream is not None:
        print(f"stream     completed {stream['completed']}, incomplete {stream['incomplete']}, "
              f"underruns {stream['underruns']}, frame gaps {stream['frame_gaps']}")


def _print_json(value):
    print(json.dumps(value, separators=(",", ":"), sort_keys=True))


def _interval_ms(times):
    """min, median, max of the spacing of the frames' arrivals, as lxcam's intervalMs."""
    gaps = sorted((b - a) * 1000 for a, b in zip(times, times[1:]))
    if not gaps:
        return None
    middle = len(gaps) // 2
    median = gaps[middle] if len(gaps) % 2 else (gaps[middle - 1] + gaps[middle]) / 2
    return {"min": gaps[0], "median": median, "max": gaps[-1]}


def grab_json(mod, args):
    """lxcam grab --json's summary of a grab; the exit code as lxcam's (7 no frame in time,
    8 a property refused, the grab done all the same)."""
    times, last, refused, properties = [], None, False, []
    stop = "frames"
    with mod.open(args.camera, mode=args.mode) as cam:
        for name, value in (("exposure", args.exposure), ("gain", args.gain)):
            if value is None:
                continue
            try:
                cam.set(**{name: value})
                properties.append({"name": name, "value": value, "accepted": True})
            except lxcam.PropertyRefused as error:
                print(f"lxcam: {error}", file=sys.stderr)
                properties.append({"name": name, "value": value, "accepted": False})
                refused = True
        began = time.monotonic()
        try:
            for last in cam.frames(args.frames, timeout=args.timeout / 1000):
                times.append(last.time)
        except lxcam.FrameTimeout as error:
            print(f"lxcam: {error}", file=sys.stderr)
            stop = "timeout"
        seconds = time.monotonic() - began
        stats, key = cam.stats, cam.key
    stream = stats["stream"]
    software = args.mode == "software"
    missed = max(0, stats["received"] - len(times)) if software else None
    _print_json({
        "camera": key, "family": mod.family_name, "mode": args.mode, "frames": len(times),
        "elapsedSeconds": seconds, "fps": len(times) / seconds if seconds > 0 else 0,
        "intervalMs": _interval_ms(times),
        "width": last.width if last else 0, "height": last.height if last else 0,
        "pixelFormat": last.format if last else "None", "bitsPerPixel": last.bits if last else 0,
        "moduleFrameCount": last.module_frame_count if last else 0,
        "triggersSent": len(times) + (1 if stop == "timeout" else 0) if software else None,
        "missedTriggers": missed if software else None,
        "stopReason": stop, "lostAfterFrames": None, "lostAtSeconds": None,
        "stream": None if stream is None else {
            "completed": stream["completed"], "incomplete": stream["incomplete"],
            "underruns": stream["underruns"], "missingPackets": stream["missing_packets"],
            "resentPackets": stream["resent_packets"], "frameGaps": stream["frame_gaps"]},
        "properties": properties, "saved": [], "savesSkipped": 0, "savesWithoutFormat": 0,
        "savesDue": None,
    })
    return 7 if stop == "timeout" else 8 if refused else 0


def list_json(mod):
    _print_json({"module": mod.path, "family": mod.family_name, "cameras": mod.cameras(),
                 "sdkLibrary": mod.sdk_library})


def error_json(error, code):
    """lxcam's {"error": ..., "exitCode": N} of a run that ended early, with its details."""
    out = {"error": str(error), "exitCode": code}
    for name in ("camera", "cameras", "refusal", "module", "reason"):
        value = getattr(error, name, None)
        if value is not None and name in vars(error):
            out[name] = list(value) if name == "cameras" else value
    _print_json(out)


def main(argv=None):
    args = parse(sys.argv[1:] if argv is None else argv)
    try:
        mod = lxcam.load(path=args.module, plugins=args.plugins, family=args.family,
                         verbose=args.verbose)
        if args.json:
            return list_json(mod) or 0 if args.command == "list" else grab_json(mod, args)
        if args.command == "list":
            for number, key in enumerate(mod.cameras(), 1):
                print(f"{number:3}  {key}")
        else:
            grab(mod, args)
    except lxcam.Error as error:
        print(f"lxcam: {error}", file=sys.stderr)
        if args.json:
            code = next(code for kind, code in EXIT_CODES if isinstance(error, kind))
            error_json(error, code)
            return code
        if isinstance(error, lxcam.DeviceFileUnusable) and args.command == "list":
            # As lxcam: the cameras still there (GenICam ones) are listed after the reason.
            for number, key in enumerate(error.cameras, 1):
                print(f"{number:3}  {key}")
        if isinstance(error, lxcam.NoCamera):
            print("cameras present:", file=sys.stderr)
            for number, key in enumerate(error.cameras, 1):
                print(f"{number:3}  {key}", file=sys.stderr)
        return next(code for kind, code in EXIT_CODES if isinstance(error, kind))
    except KeyboardInterrupt:
        print("lxcam: interrupted", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
