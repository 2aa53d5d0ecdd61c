"""The failures, each an lxcam.Error of its own kind with lxcam's reason."""

import os
import subprocess
import sys

import pytest

import lxcam
from conftest import key_of, python_child

PATIENCE = 60.0
PLUGINS = os.environ["LXCAM_TEST_PLUGINS"]


@pytest.mark.parametrize("family,pattern", [
    (991, r"^module .*lxCam_991\.so does not export Camera_Create and Camera_Delete$"),
    (992, r"^module cannot be loaded: "),
    (995, r"^module not found: .*lxCam_995\.so$"),
], ids=["no exports", "not a library", "missing"])
def test_a_module_that_cannot_be_loaded(family, pattern):
    with pytest.raises(lxcam.ModuleNotLoadable, match=pattern) as e:
        lxcam.load(plugins=PLUGINS, family=family)
    assert e.value.module == os.path.join(PLUGINS, f"lxCam_{family}.so")


def test_a_module_that_makes_no_camera_object():
    mod = lxcam.load(plugins=PLUGINS, family=994)
    pattern = r"^the module created no camera object \(Camera_Create of .*lxCam_994\.so " \
              r"answered null\)$"
    with pytest.raises(lxcam.ModuleNotLoadable, match=pattern):
        mod.cameras()
    with pytest.raises(lxcam.ModuleNotLoadable, match=pattern):
        mod.open(1)


def test_a_missing_key_names_the_keys_present(mod):
    with pytest.raises(lxcam.NoCamera, match="^no camera with the key 'Layout L-NONE'$") as e:
        mod.open("Layout L-NONE")
    assert e.value.cameras == mod.cameras() and e.value.camera == "Layout L-NONE"
    with pytest.raises(lxcam.NoCamera, match="^no camera with the key '99'$"):
        mod.open(99)


def test_a_camera_held_by_another_process_is_refused_with_its_pid(mod):
    key = key_of(mod, "SPARE-HELD")
    holder = python_child(
        "import sys, lxcam\n"
        f"cam = lxcam.load().open({key!r})\n"
        "print('holding', flush=True)\n"
        "sys.stdin.read()\n"
        "cam.close()\n")
    try:
        assert holder.stdout.readline() == "holding\n", holder.stderr.read()
        with pytest.raises(lxcam.OpenRefused) as e:
            mod.open(key)
        refusal = f"held by another process (pid {holder.pid})"
        assert str(e.value) == f"the camera {key} refused to open: the camera is {refusal}"
        assert (e.value.camera, e.value.refusal) == (key, refusal)
    finally:
        holder.communicate("", timeout=PATIENCE)
    with mod.open(key) as cam:  # free once its holder let go
        assert not cam.closed


def test_a_refused_open_and_start_without_the_stand_ins_reason():
    mod = lxcam.load(plugins=PLUGINS, family=990)
    with pytest.raises(lxcam.OpenRefused, match="^the camera Refusing open-0001 refused to "
                                                "open$") as e:
        mod.open("Refusing open-0001")
    assert e.value.refusal is None
    with pytest.raises(lxcam.StartRefused, match="^the camera Refusing start-0002 refused to "
                                                 "start in software mode$") as e:
        mod.open(2, mode="software")
    assert e.value.mode == "software"


def test_a_camera_lost_during_the_frames_loop(mod, standin):
    key = key_of(mod, "SPARE-LOST")
    serial = key.split()[1].encode()
    received = 0
    try:
        with mod.open(key, mode="software") as cam:
            with pytest.raises(lxcam.CameraLost) as e:
                for frame in cam.frames(None, timeout=PATIENCE):
                    received += 1
                    if received == 3:
                        assert standin.MvSim_VanishDevice(serial) == 0
            assert received == 3
            assert e.value.frames == 3 and e.value.camera == key
            assert str(e.value).startswith("camera lost after 3 frames (")
            assert str(e.value).endswith(" s into the grab)")
    finally:
        standin.MvSim_ReturnDevice(serial)


def test_a_frame_announced_as_none_has_bits_but_no_array():
    mod = lxcam.load(plugins=PLUGINS, family=993)
    with mod.open(1, mode="software") as cam:
        frame = cam.snap(timeout=PATIENCE)
    assert (frame.format, frame.bits, frame.channels, frame.nbytes) == ("None", 4, None, 16)
    with pytest.raises(lxcam.NoLayout, match="^frame 1 has no array layout \\(pixel format "
                                             "None, 4 bits\\)$"):
        frame.array


def test_a_frame_without_pixels_has_no_array():
    mod = lxcam.load(plugins=os.environ["LXCAM_PYTHON_TEST_PLUGINS"], family=996)
    with mod.open(1, mode="software") as cam:
        frame = cam.snap(timeout=PATIENCE)
    assert (frame.format, frame.bits, frame.nbytes) == ("GRAY8", 8, 0)
    with pytest.raises(lxcam.Error, match="^frame 1 of 8 x 4 holds 0 bytes, 32 expected$"):
        frame.array


@pytest.mark.parametrize("code,exit_code", [
    ("lxcam.load().cameras()", 10),
    ("lxcam.load().open(1)", 10),
], ids=["cameras", "open"])
def test_an_unusable_device_file(workdir, code, exit_code):
    devices = os.path.join(workdir, "bad.ini")
    with open(devices, "w", encoding="utf-8") as f:
        f.write("[camera]\nmodel = M\n")
    env = dict(os.environ, MVSIM_DEVICES=devices)
    script = ("import sys, lxcam\n"
              "try:\n"
              f"    {code}\n"
              "except lxcam.DeviceFileUnusable as e:\n"
              "    print(e); print(e.reason); print(e.cameras); sys.exit(10)\n")
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                          text=True, timeout=PATIENCE)
    assert done.returncode == exit_code, done.stderr
    message, reason, cameras = done.stdout.splitlines()
    assert reason == f"MVSIM_DEVICES={devices}: line 1: [camera] without serial"
    assert message == "the simulated cameras' device file is unusable, so there are none: " + \
        reason
    assert cameras == "[]"
