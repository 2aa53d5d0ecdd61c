"""python3 -m lxcam list | grab: output and exit codes, as lxcam's."""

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


def test_grab_needs_a_camera():
    done = run("grab")
    assert done.returncode == 2
    assert "the following arguments are required: KEY" in done.stderr
