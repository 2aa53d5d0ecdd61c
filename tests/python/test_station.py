"""mod.station(): three simulated cameras on one trigger line, fired from Python; every set
complete while they keep up, a camera too slow for the line missing from the sets it could
not answer, as lxcam grab 1 2 3 --mode hardware counts them. In a child interpreter with a
device file of its own (the cameras of the other tests stay as they are)."""

import json
import os
import subprocess
import sys

import pytest

PATIENCE = 120.0


def _devices(folder, slow):
    lines = []
    for serial in ("A", "B", "C"):
        clock = "250000000" if slow and serial == "B" else "0"
        lines += ["[camera]", "model = StationCam", f"serial = {serial}", "transport = gige",
                  "width = 64", "height = 16", "pixel_type = mono8", f"pixel_clock = {clock}",
                  "trigger_line = part", ""]
    path = os.path.join(folder, "station.ini")
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return path


CHILD = """
import json, sys, lxcam
mod = lxcam.load()
args = json.loads(sys.argv[1])
for _ in range(args["stations"]):  # one after the other: the line goes on counting its pulses
    with mod.station([1, 2, 3], **args["station"]) as st:
        sets = [{"trigger": s.trigger, "complete": s.complete, "missing": s.missing,
                 "stamps": [None if f is None else f.trigger for f in s.frames]}
                for s in st.sets(args["count"], timeout=args["timeout"])]
        out = {"keys": st.keys, "sets": sets, "report": st.report}
print(json.dumps(out))
"""


def station(workdir, slow, count, timeout=5.0, stations=1, **arguments):
    env = dict(os.environ, MVSIM_DEVICES=_devices(workdir, slow))
    done = subprocess.run(
        [sys.executable, "-c", CHILD,
         json.dumps({"station": arguments, "count": count, "timeout": timeout,
                     "stations": stations})],
        env=env, capture_output=True, text=True, timeout=PATIENCE)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("name,stations,arguments", [
    ("hardware", 1, {"mode": "hardware", "line_rate": 20}),
    ("hardware again", 2, {"mode": "hardware", "line_rate": 20}),
    ("software", 1, {"mode": "software"}),
    ("software at a rate", 1, {"mode": "software", "trigger_rate": 50}),
])
def test_cameras_that_keep_up_make_complete_sets(workdir, name, stations, arguments):
    out = station(workdir, slow=False, count=8, stations=stations, **arguments)
    assert [s["trigger"] for s in out["sets"]] == list(range(1, 9))
    assert all(s["complete"] for s in out["sets"]), out["sets"]
    report = out["report"]
    assert (report["triggers"], report["complete_sets"], report["incomplete_sets"]) == (8, 8, 0)
    spread = report["spread_ms"]  # from a set's first frame to its last
    assert 0 <= spread["min"] <= spread["median"] <= spread["max"]


def test_a_camera_too_slow_for_the_line_is_missing_from_the_sets_it_missed(workdir):
    # B is busy a second per frame; the line goes at 20 Hz: B answers the first pulse only
    # (its frame a second later, well within the timeout), the others every one.
    out = station(workdir, slow=True, count=6, timeout=3.0, mode="hardware", line_rate=20,
                  exposure=1000000)
    sets = out["sets"]
    assert sets[0]["complete"]
    assert [s["missing"] for s in sets[1:]] == [["StationCam B"]] * 5
    assert [s["stamps"][0] - sets[0]["stamps"][0] for s in sets] == list(range(6))
    report = out["report"]
    assert (report["complete_sets"], report["incomplete_sets"]) == (1, 5)
    assert [s["trigger"] for s in report["first_incomplete"]] == [2, 3, 4, 5, 6]


@pytest.mark.parametrize("name,arguments,error", [
    ("free run", {"mode": "free-run"}, "mode 'hardware' or 'software'"),
    ("hardware without a rate", {"mode": "hardware"}, "needs line_rate"),
    ("rate below 0", {"mode": "software", "trigger_rate": -1}, "above 0"),
])
def test_a_station_that_cannot_be_fired_is_refused(mod, name, arguments, error):
    with pytest.raises(ValueError, match=error):
        mod.station([1, 2], **arguments)
