"""Ctrl-C inside a frames loop: KeyboardInterrupt in the loop, the camera stopped and closed by
its with block, and the process's next open of it granted."""

import signal

import pytest

from conftest import python_child

PATIENCE = 60.0
KEY = "Spare SPARE-SIGNAL"

CHILD = """
import sys, lxcam
mod = lxcam.load()
cam = mod.open({key!r}, mode={mode!r})
try:
    with cam:
        print("grabbing", flush=True)
        for frame in cam.frames(None, timeout=3600):
            pass
except KeyboardInterrupt:
    print("interrupted, closed", cam.closed, flush=True)
    with mod.open({key!r}) as again:
        print("opened again", flush=True)
    sys.exit(130)
"""


# free-run: frames keep coming; hardware: no pulse comes, so the loop waits for one.
@pytest.mark.parametrize("mode", ["free-run", "hardware"])
def test_ctrl_c_in_a_frames_loop_stops_cleanly(mode):
    child = python_child(CHILD.format(key=KEY, mode=mode))
    try:
        assert child.stdout.readline() == "grabbing\n", child.stderr.read()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=PATIENCE)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 130, err
    assert out == "interrupted, closed True\nopened again\n"
