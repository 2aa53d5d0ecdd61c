"""python3 -m lxcam list | grab: output and exit codes, as lxcam's; the module's log lines."""

import os
import subprocess
import sys

import pytest

from conftest import LAYOUTS, SPARE

PATIENCE = 60.0


def run(*arguments):
    return subprocess.run([sys.executable, "-m", "lxcam", *arguments], capture_output=True,
                          text=True, timeout=PATIENCE)


def test_list_numbers_the_keys():
    done = run("list")
    assert done.returncode == 0, done.stderr
    keys = [f"Layout {row[1]}" for row in LAYOUTS] + [f"Spare {s}" for s in SPARE]
    assert done.stdout == "".join(f"{n:3}  {k}\n" for n, k in enumerate(keys, 1))


def test_grab_prints_a_summary():
    done = run("grab", "Layout L-RGB8", "--mode", "software", "--frames", "5")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "camera     Layout L-RGB8"
    assert lines[1] == "mode       software"
    assert lines[2].startswith("frames     5 in ")
    assert lines[3] == "image      64 x 24 RGB24 24 bits"
    assert lines[4] == "queue      received 5, delivered 5, dropped 0"
    assert lines[5] == "stream     completed 5, incomplete 0, underruns 0, frame gaps 0"
    assert done.stderr == ""


@pytest.mark.parametrize("arguments,code,stderr", [
    (["grab", "nope"], 4, "lxcam: no camera with the key 'nope'\ncameras present:\n"),
    (["grab", "1", "--mode", "hardware", "--timeout", "100"], 7,
     "lxcam: no frame from Layout L-MONO8 within 0.1 s\n"),
    (["grab", "1", "--gain", "500"], 8, "lxcam: the camera refused gain 500\n"),
    (["--module", "missing.so", "list"], 3, "lxcam: module not found: missing.so\n"),
], ids=["no camera", "timeout", "property", "module"])
def test_failures_end_with_lxcams_exit_codes(arguments, code, stderr):
    done = run(*arguments)
    assert done.returncode == code, done.stderr
    assert done.stderr.startswith(stderr)


@pytest.mark.parametrize("arguments,message", [
    (["--frames", "-5"], "argument --frames: '-5' is not a whole number from 1 to "
                         "9223372036854775807"),
    (["--frames", "0"], "argument --frames: '0' is not a whole number from 1 to "),
    (["--frames", "2.5"], "argument --frames: '2.5' is not a whole number from 1 to "),
    (["--timeout", "-1"], "argument --timeout: '-1' is not milliseconds from 1 to 86400000"),
    (["--timeout", "86400001"], "argument --timeout: '86400001' is not milliseconds from 1 "),
], ids=["negative frames", "no frames", "fractional frames", "negative timeout",
        "timeout beyond a day"])
def test_grab_refuses_counts_out_of_range_as_a_usage_error(arguments, message):
    done = run("grab", "1", *arguments)
    assert done.returncode == 2, done.stdout
    assert message in done.stderr
    assert done.stdout == ""


def test_grab_needs_a_camera():
    done = run("grab")
    assert done.returncode == 2
    assert "the following arguments are required: KEY" in done.stderr


FRAME_LINE = "Hikvision Camera image get:"
GRAB = """
import sys, lxcam
mod = lxcam.load(**eval(sys.argv[1]))
with mod.open(1, mode="software") as cam:
    list(cam.frames(3, timeout=60))
"""


# The module writes a warning line per frame: hidden unless asked for, on stderr or in a file.
@pytest.mark.parametrize("how", ["hidden", "verbose", "log"])
def test_the_modules_log_lines(workdir, how):
    log = os.path.join(workdir, "module.log")
    options = {"hidden": {}, "verbose": {"verbose": True}, "log": {"log": log}}[how]
    done = subprocess.run([sys.executable, "-c", GRAB, repr(options)], capture_output=True,
                          text=True, timeout=PATIENCE)
    assert done.returncode == 0, done.stderr
    if how == "hidden":
        assert done.stderr == ""
    elif how == "verbose":
        assert done.stderr.count(FRAME_LINE) >= 3
    else:
        assert FRAME_LINE not in done.stderr
        with open(log, encoding="utf-8") as f:
            text = f.read()
        assert text.count(FRAME_LINE) >= 3 and "Successfully open camera:" in text


def test_a_log_file_that_cannot_be_written_raises(workdir):
    log = os.path.join(workdir, "missing", "module.log")
    done = subprocess.run([sys.executable, "-c", GRAB, repr({"log": log})],
                          capture_output=True, text=True, timeout=PATIENCE)
    assert done.returncode == 1
    assert f"lxcam.errors.Error: cannot write the log file {log}: " in done.stderr
