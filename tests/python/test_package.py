"""The package's version and modes, the time frames carry, python3 -m lxcam --json."""

import json
import os
import re
import subprocess
import sys
import time

import pytest

import lxcam
from conftest import key_of

PATIENCE = 60.0


def test_version_is_the_project_s():
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as f:
        project = re.search(r"project\([^)]*VERSION\s+([0-9.]+)", f.read()).group(1)
    assert lxcam.__version__ == project


@pytest.mark.parametrize("mode", [lxcam.Mode.SOFTWARE, "software"], ids=["enum", "string"])
def test_a_mode_is_an_enum_or_its_string(mod, mode):
    with mod.open(key_of(mod, "L-MONO8"), mode=mode) as cam:
        assert cam.mode == "software" == lxcam.Mode.SOFTWARE
        assert cam.snap(timeout=PATIENCE).index == 1


def test_frames_carry_their_arrival_and_the_module_s_count(mod):
    before = time.monotonic()
    with mod.open(key_of(mod, "L-MONO8"), mode="software") as cam:
        frames = list(cam.frames(3, timeout=PATIENCE))
    after = time.monotonic()
    times = [f.time for f in frames]
    assert before <= times[0] <= times[1] <= times[2] <= after
    assert [f.module_frame_count for f in frames] == [1, 2, 3]


def run(*arguments):
    return subprocess.run(list(arguments), capture_output=True, text=True, timeout=PATIENCE)


def python_json(*arguments):
    done = run(sys.executable, "-m", "lxcam", *arguments)
    return done.returncode, json.loads(done.stdout)


def lxcam_json(*arguments):
    done = run(os.environ["LXCAM_BIN"], *arguments)
    return done.returncode, json.loads(done.stdout)


@pytest.mark.parametrize("name,arguments", [
    ("list", ["list", "--json"]),
    ("grab", ["grab", "Layout L-RGB8", "--mode", "software", "--frames", "3", "--json"]),
    ("property refused", ["grab", "Layout L-MONO8", "--frames", "2", "--gain", "99999",
                          "--json"]),
    ("no camera", ["grab", "nope", "--json"]),
])
def test_json_has_lxcam_s_fields_and_exit_code(name, arguments):
    code, ours = python_json(*arguments)
    their_code, theirs = lxcam_json(*arguments)
    assert code == their_code
    assert sorted(ours) == sorted(theirs)
    for field in ("cameras", "camera", "frames", "mode", "pixelFormat", "width", "height",
                  "properties", "stopReason", "triggersSent", "error", "exitCode", "family"):
        if field in theirs:
            assert ours[field] == theirs[field], field
