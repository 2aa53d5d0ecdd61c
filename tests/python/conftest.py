"""Fixtures of the lxcam package's tests: a module loaded from the build tree on simulated
cameras of a device file of this test process's own, in fresh temporary folders.

The stand-in reads its settings when it is first used, so they are set here, before any test
loads the module. GenICam tests (test_genicam.py) run inside with_fake_camera.sh, which sets
MVSIM_GENICAM and MVSIM_SIM itself.
"""

import ctypes
import os
import shutil
import sys
import tempfile

import pytest

# Cameras of every pixel layout, untimed (every trigger taken, frames made at once). Serials
# name the layout for the tests.
LAYOUTS = [
    # pixel_type, serial, format, bits, dtype, channels
    ("mono8", "L-MONO8", "GRAY8", 8, "uint8", "GRAY"),
    ("mono12", "L-MONO12", "GRAY16", 16, "uint16", "GRAY"),
    ("mono16", "L-MONO16", "GRAY16", 16, "uint16", "GRAY"),
    ("rgb8", "L-RGB8", "RGB24", 24, "uint8", "RGB"),
    ("bgr8", "L-BGR8", "BGR24", 24, "uint8", "BGR"),
    ("rgba8", "L-RGBA8", "RGB32", 32, "uint8", "RGBA"),
    ("bgra8", "L-BGRA8", "BGR32", 32, "uint8", "BGRA"),
    ("rgb16", "L-RGB16", "RGB48", 48, "uint16", "RGB"),
]
WIDTH, HEIGHT = 64, 24
# Cameras of their own for the tests that hold, lose, fill or interrupt one.
SPARE = ["SPARE-HELD", "SPARE-LOST", "SPARE-FULL", "SPARE-SIGNAL"]


def _device_file(folder):
    lines = []
    for pixel_type, serial, *_ in LAYOUTS:
        lines += ["[camera]", "model = Layout", f"serial = {serial}", "transport = gige",
                  f"width = {WIDTH}", f"height = {HEIGHT}", f"pixel_type = {pixel_type}",
                  "pixel_clock = 0", ""]
    for serial in SPARE:
        lines += ["[camera]", "model = Spare", f"serial = {serial}", "transport = usb",
                  "width = 320", "height = 240", "pixel_type = mono8", "pixel_clock = 0",
                  "frame_rate = 200", ""]
    path = os.path.join(folder, "cameras.ini")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return path


# A folder of this process's own, with a blank and a non-ASCII letter in its name.
WORK = tempfile.mkdtemp(prefix="lxcam tést ")
for name in ("MVSIM_DEVICES", "MVSIM_GENICAM", "MVSIM_SIM", "QT_LOGGING_RULES",
             "QT_LOGGING_CONF", "QT_MESSAGE_PATTERN", "QT_FATAL_WARNINGS"):
    if not (name in ("MVSIM_GENICAM", "MVSIM_SIM") and os.environ.get("LXCAM_PRIVATE_NETNS")):
        os.environ.pop(name, None)
os.environ["MVSIM_LOCK_DIR"] = os.path.join(WORK, "locks")
os.makedirs(os.environ["MVSIM_LOCK_DIR"])
if not os.environ.get("LXCAM_PRIVATE_NETNS"):
    os.environ["MVSIM_DEVICES"] = _device_file(WORK)

import lxcam  # noqa: E402  (after the stand-in's settings)


def pytest_unconfigure(config):
    shutil.rmtree(WORK, ignore_errors=True)


@pytest.fixture(scope="session")
def mod():
    return lxcam.load()


@pytest.fixture(scope="session")
def standin(mod):
    """The SDK stand-in the module runs on, for its test hooks (the same loaded library)."""
    return ctypes.CDLL(mod.sdk_library)


@pytest.fixture
def workdir():
    folder = tempfile.mkdtemp(dir=WORK)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def key_of(mod, serial):
    for key in mod.cameras():
        if key.endswith(" " + serial):
            return key
    raise AssertionError(f"no camera {serial}")


def python_child(code, **kwargs):
    """A child interpreter running code with this one's environment (the same device file and
    lock folder), and the package importable."""
    import subprocess
    env = dict(os.environ)
    return subprocess.Popen([sys.executable, "-c", code], env=env, text=True,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, **kwargs)
