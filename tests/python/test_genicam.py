"""A GenICam camera (Aravis' GigE Vision emulator) through the module, in Mono8 and Mono16.

Runs only inside with_fake_camera.sh: a private network namespace holding loopback only, with
MVSIM_GENICAM=127.0.0.1 and no simulated cameras.
"""

import os
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import lxcam
from conftest import WORK

PATIENCE = 60.0
SIZE = 512  # the emulator's frames are 512 x 512


def follows_ramp(array, step, modulo):
    """Sample (x, y) is (first + step (x + y)) mod modulo, first being sample (0, 0)."""
    y, x = np.mgrid[0:SIZE, 0:SIZE]
    return np.array_equal(array.astype(np.int64), (int(array[0, 0]) + step * (x + y)) % modulo)


@pytest.mark.parametrize("entry,fmt,bits,dtype,step,modulo", [
    ("Mono8", "GRAY8", 8, "uint8", 1, 255),
    ("Mono16", "GRAY16", 16, "uint16", 256, 65535),
])
def test_frames_of_the_emulator(entry, fmt, bits, dtype, step, modulo):
    subprocess.run([os.environ["LXCAM_EMULATOR_PIXEL_FORMAT"], entry], check=True,
                   timeout=PATIENCE)
    mod = lxcam.load()
    key = next(k for k in mod.cameras() if k.endswith(" " + os.environ["LXCAM_FAKE_SERIAL"]))
    # The ramp holds at the emulator's default exposure and gain.
    with mod.open(key, exposure=10000, gain=0) as cam:
        frames = list(cam.frames(3, timeout=PATIENCE))
        stats = cam.stats
    for frame in frames:
        assert (frame.format, frame.bits, frame.channels) == (fmt, bits, "GRAY")
        assert frame.array.shape == (SIZE, SIZE) and frame.array.dtype == np.dtype(dtype)
        assert follows_ramp(frame.array, step, modulo)
    assert stats["received"] >= 3 and stats["stream"] is not None


def test_an_unusable_device_file_leaves_the_genicam_camera_listed():
    broken = os.path.join(tempfile.mkdtemp(dir=WORK), "broken.ini")
    with open(broken, "w", encoding="utf-8") as f:
        f.write("[camera]\nmodel = Line\n")
    env = dict(os.environ, MVSIM_DEVICES=broken)
    env.pop("MVSIM_SIM")  # the simulated cameras listed, so the file is read
    done = subprocess.run([sys.executable, "-m", "lxcam", "list"], env=env, capture_output=True,
                          text=True, timeout=PATIENCE)
    key = "Fake " + os.environ["LXCAM_FAKE_SERIAL"]
    assert done.returncode == 10, done.stderr
    assert done.stdout == f"  1  {key}\n"
    assert f"lxcam: the simulated cameras' device file is unusable, so there are none: " \
           f"MVSIM_DEVICES={broken}: line 1: [camera] without serial\n" in done.stderr
