"""Listing, opening, and frames as arrays of the announced layout with the camera's values."""

import ctypes
import os
import gc
import re
import threading
import time

import numpy as np
import pytest

import lxcam
from conftest import HEIGHT, LAYOUTS, SPARE, WIDTH, key_of

# Wide: only a bound against waiting forever, never a measure of speed.
PATIENCE = 60.0


def stamp(array):
    """The frame number the stand-in writes into row 0: pixel i is full scale (low byte 0xFF)
    for bit 31 - i, zero otherwise."""
    first = array[0, :32] if array.ndim == 2 else array[0, :32, 0]
    bits = (first & 0xFF) == 0xFF
    return int("".join("1" if b else "0" for b in bits), 2)


def level(x, y, channel):
    """The 8-bit level of pixel (x, y), channel c, of the first frame after a start."""
    return (x + y + 85 * channel) % 256


def expected_samples(pixel_type, channel):
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    levels = level(x, y, channel)
    if pixel_type == "mono12":
        return (levels << 4) | (levels >> 4)
    if pixel_type in ("mono16", "rgb16"):
        return levels * 257
    return levels


def test_lists_the_cameras_in_the_modules_order(mod):
    keys = mod.cameras()
    assert keys == [f"Layout {row[1]}" for row in LAYOUTS] + [f"Spare {s}" for s in SPARE]
    assert mod.family == 140
    assert mod.path.endswith("lxCam_140.so")


@pytest.mark.parametrize("wanted", ["Layout L-RGB8", "4", 4])
def test_opens_by_key_and_by_number(mod, wanted):
    with mod.open(wanted, mode="software") as cam:
        assert cam.key == "Layout L-RGB8"
        assert cam.snap(timeout=PATIENCE).format == "RGB24"


@pytest.mark.parametrize("pixel_type,serial,fmt,bits,dtype,channels", LAYOUTS,
                         ids=[row[0] for row in LAYOUTS])
def test_arrays_of_every_layout_hold_the_cameras_values(mod, pixel_type, serial, fmt, bits,
                                                        dtype, channels):
    with mod.open(key_of(mod, serial), mode="software") as cam:
        first = cam.snap(timeout=PATIENCE)
        second = cam.snap(timeout=PATIENCE)
    assert (first.format, first.bits, first.channels) == (fmt, bits, channels)
    assert (first.width, first.height) == (WIDTH, HEIGHT)
    array = first.array
    assert array.dtype == np.dtype(dtype)
    samples = {"GRAY": 1, "RGB": 3, "BGR": 3, "RGBA": 4, "BGRA": 4}[channels]
    assert array.shape == ((HEIGHT, WIDTH) if samples == 1 else (HEIGHT, WIDTH, samples))
    assert (stamp(array), first.index) == (1, 1)
    assert (stamp(second.array), second.index) == (2, 2)
    # Below the stamp, the test pattern; colour channels in the order channels names.
    for position, name in enumerate(channels if samples > 1 else "R"):
        got = array[1:] if samples == 1 else array[1:, :, position]
        if name == "A":
            assert (got == 0xFF).all()
            continue
        want = expected_samples(pixel_type, "RGB".index(name))[1:]
        np.testing.assert_array_equal(got, want)


def test_properties_reach_the_sdk(mod, standin):
    standin.MvSim_JournalLine.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32]
    standin.MvSim_ClearJournal()
    with mod.open(key_of(mod, "L-RGB8"), white_balance=(1100, 1024, 1500)):
        buffer = ctypes.create_string_buffer(512)
        lines = []
        for i in range(standin.MvSim_JournalSize()):
            standin.MvSim_JournalLine(i, buffer, len(buffer))
            lines.append(buffer.value.decode())
    ratios = [re.sub(r"\(h\d+, ", "(", line) for line in lines if "BalanceRatio" in line]
    assert ratios == ["MV_CC_SetBalanceRatioRed(1100)", "MV_CC_SetBalanceRatioGreen(1024)",
                      "MV_CC_SetBalanceRatioBlue(1500)"]


def test_the_array_outlives_its_frame_and_camera(mod):
    with mod.open(key_of(mod, "L-MONO16"), mode="software") as cam:
        array = cam.snap(timeout=PATIENCE).array
    gc.collect()
    assert stamp(array) == 1 and array[1, 1] == 2 * 257


def test_frames_yields_the_count_asked_for_in_order(mod):
    with mod.open(key_of(mod, "L-MONO8"), mode="software") as cam:
        indexes = [f.index for f in cam.frames(25, timeout=PATIENCE)]
        stats = cam.stats
    assert indexes == list(range(1, 26))
    assert (stats["received"], stats["delivered"], stats["dropped"]) == (25, 25, 0)
    assert stats["stream"]["completed"] == 25


def wait_for(condition):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        assert time.monotonic() < deadline, "not within the patience"
        time.sleep(0.01)


def test_a_full_queue_drops_the_oldest_and_counts_it(mod):
    with mod.open(key_of(mod, "SPARE-FULL"), mode="software", queue=3) as cam:
        for _ in range(7):
            cam.trigger()
        wait_for(lambda: cam.stats["received"] == 7)
        kept = [cam._cam.next(PATIENCE) for _ in range(3)]
        assert [f.index for f in kept] == [5, 6, 7]
        assert [stamp(f.array) for f in kept] == [5, 6, 7]
        assert cam._cam.next(0.0) is None
        stats = cam.stats
    assert (stats["received"], stats["delivered"], stats["dropped"], stats["queue"]) == \
        (7, 3, 4, 3)


def test_snap_in_free_run_gives_a_frame_after_those_queued(mod):
    with mod.open(key_of(mod, "SPARE-FULL"), queue=2) as cam:
        wait_for(lambda: cam.stats["received"] >= 5)
        seen = cam.stats["received"]
        assert cam.snap(timeout=PATIENCE).index > seen


def test_on_frame_calls_on_a_python_thread(mod):
    calls = []
    done = threading.Event()

    def record(frame):
        calls.append((frame.index, stamp(frame.array), threading.current_thread().name))
        if len(calls) == 3:
            done.set()

    with mod.open(key_of(mod, "L-BGR8"), mode="software") as cam:
        cam.on_frame(record)
        for _ in range(3):
            cam.trigger()
        assert done.wait(PATIENCE)
        cam.on_frame(None)
        assert cam.callback_error is None
    assert [c[:2] for c in calls] == [(1, 1), (2, 2), (3, 3)]
    assert all(c[2] != threading.main_thread().name for c in calls)


def test_an_error_of_the_callback_ends_its_thread_and_is_kept(mod):
    def fail(frame):
        raise RuntimeError(f"frame {frame.index}")

    with mod.open(key_of(mod, "L-BGR8"), mode="software") as cam:
        cam.on_frame(fail)
        cam.trigger()
        wait_for(lambda: cam.callback_error is not None)
        assert str(cam.callback_error) == "frame 1"


@pytest.mark.parametrize("ending", ["with", "close", "object goes"])
def test_the_camera_is_closed_when_its_block_ends_or_it_goes(mod, ending):
    key = key_of(mod, "L-MONO8")
    cam = mod.open(key, mode="software")
    cam.snap(timeout=PATIENCE)
    if ending == "with":
        with cam:
            pass
        assert cam.closed
    elif ending == "close":
        cam.close()
        cam.close()
        assert cam.closed
    else:
        del cam
        gc.collect()
    # Free again for this process's next holder.
    with mod.open(key, mode="software") as again:
        assert again.snap(timeout=PATIENCE).index == 1


def test_a_closed_camera_refuses_to_work(mod):
    cam = mod.open(key_of(mod, "L-MONO8"), mode="software")
    cam.close()
    with pytest.raises(lxcam.CameraClosed, match="the camera Layout L-MONO8 is closed"):
        cam.snap()
    with pytest.raises(lxcam.CameraClosed):
        cam.set(gain=1)


def test_properties_set_and_refused(mod):
    with mod.open(key_of(mod, "L-MONO8"), exposure=20000, gain=5) as cam:
        cam.set(exposure=30000, gain=0)
        with pytest.raises(lxcam.PropertyRefused, match="^the camera refused gain 500$") as e:
            cam.set(gain=500)
        assert (e.value.name, e.value.value) == ("gain", 500)
        assert isinstance(e.value, lxcam.Error)


def test_a_refused_property_at_open_closes_the_camera(mod):
    key = key_of(mod, "L-MONO8")
    with pytest.raises(lxcam.PropertyRefused, match="^the camera refused exposure 1$") as e:
        mod.open(key, exposure=1)
    # Closed by open itself, not only when the traceback (held here) lets the object go.
    assert e.value.__traceback__ is not None
    with mod.open(key) as cam:
        assert not cam.closed


def test_no_frame_before_the_timeout_raises(mod):
    # Hardware trigger, and nothing pulses the line.
    with mod.open(key_of(mod, "L-MONO8"), mode="hardware") as cam:
        with pytest.raises(lxcam.FrameTimeout, match="^no frame from Layout L-MONO8 within "):
            cam.snap(timeout=0.2)
        assert cam.stats["received"] == 0


def test_bad_arguments_are_value_errors(mod):
    with pytest.raises(ValueError, match="mode must be"):
        mod.open(1, mode="sometimes")
    with pytest.raises(ValueError, match="queue"):
        mod.open(1, queue=0)


SPARE_FRAME = 320 * 240  # bytes of a SPARE camera's GRAY8 frame


def test_the_queue_is_bounded_in_bytes_as_well(mod):
    # A frame bound nothing could hold: the byte bound keeps three frames.
    with mod.open(key_of(mod, "SPARE-FULL"), mode="software", queue=10**9,
                  queue_bytes=3 * SPARE_FRAME + 100) as cam:
        for _ in range(7):
            cam.trigger()
        wait_for(lambda: cam.stats["received"] == 7)
        assert [cam._cam.next(PATIENCE).index for _ in range(3)] == [5, 6, 7]
        assert cam._cam.next(0.0) is None
        stats = cam.stats
    assert (stats["dropped"], stats["queue"], stats["queue_bytes"]) == \
        (4, 10**9, 3 * SPARE_FRAME + 100)


def test_a_frame_larger_than_the_byte_bound_is_dropped(mod):
    with mod.open(key_of(mod, "SPARE-FULL"), mode="software",
                  queue_bytes=SPARE_FRAME - 1) as cam:
        with pytest.raises(lxcam.FrameTimeout):
            cam.snap(timeout=0.5)
        wait_for(lambda: cam.stats["received"] == 1)
        assert (cam.stats["delivered"], cam.stats["dropped"]) == (0, 1)


def _memory():
    return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")


def test_the_byte_bound_defaults_to_that_of_lxcam_records_pool(mod):
    with mod.open(key_of(mod, "L-MONO8"), queue=10**9) as cam:
        assert cam.stats["queue_bytes"] == min(1 << 30, _memory() // 4)


# Each row: what is called on an open software-mode camera, the error and its message.
ARGUMENT_CASES = [
    ("frames of a fraction", lambda cam: cam.frames(2.5), TypeError, "count must be a whole"),
    ("frames of a text", lambda cam: cam.frames("3"), TypeError, "count must be a whole"),
    ("frames of a negative count", lambda cam: cam.frames(-1), ValueError,
     "count must be at least 0"),
    ("frames with timeout nan", lambda cam: cam.frames(1, timeout=float("nan")), ValueError,
     "timeout must be a number of seconds from 0"),
    ("frames with a negative timeout", lambda cam: cam.frames(1, timeout=-1), ValueError,
     "timeout must be a number of seconds from 0"),
    ("frames with a text timeout", lambda cam: cam.frames(1, timeout="1"), TypeError,
     "timeout must be a number of seconds"),
    ("snap with timeout nan", lambda cam: cam.snap(timeout=float("nan")), ValueError,
     "timeout must be a number of seconds from 0, not nan"),
    ("snap with a negative timeout", lambda cam: cam.snap(timeout=-1), ValueError,
     "timeout must be a number of seconds from 0, not -1.0"),
    ("snap with a text timeout", lambda cam: cam.snap(timeout="1"), TypeError,
     "timeout must be a number of seconds"),
    ("on_frame of a number", lambda cam: cam.on_frame(5), TypeError,
     "on_frame takes a function or None"),
]


@pytest.mark.parametrize("call,error,message", [row[1:] for row in ARGUMENT_CASES],
                         ids=[row[0] for row in ARGUMENT_CASES])
def test_bad_arguments_of_a_camera(mod, call, error, message):
    with mod.open(key_of(mod, "L-MONO8"), mode="software") as cam:
        with pytest.raises(error, match="^" + re.escape(message)):
            call(cam)
        # Refused before anything was asked of the camera.
        assert cam.stats["received"] == 0 and cam._callback is None


# Each row: the keyword arguments of open, the error and its message.
OPEN_CASES = [
    ("a fractional queue", {"queue": 2.5}, TypeError, "queue must be a whole number"),
    ("no queue", {"queue": 0}, ValueError, "queue must be at least 1"),
    ("a fractional byte bound", {"queue_bytes": 1e6}, TypeError,
     "queue_bytes must be a whole number"),
    ("no byte bound", {"queue_bytes": 0}, ValueError, "queue_bytes must be at least 1"),
    ("a byte bound beyond the memory", {"queue_bytes": _memory() + 1}, ValueError,
     f"queue_bytes {_memory() + 1} is more than the memory ({_memory()} bytes)"),
]


@pytest.mark.parametrize("kwargs,error,message", [row[1:] for row in OPEN_CASES],
                         ids=[row[0] for row in OPEN_CASES])
def test_bad_arguments_of_open(mod, kwargs, error, message):
    with pytest.raises(error, match="^" + re.escape(message)):
        mod.open(key_of(mod, "L-MONO8"), **kwargs)


def test_a_timeout_of_zero_or_of_no_end_is_a_wait(mod):
    with mod.open(key_of(mod, "L-MONO8"), mode="software") as cam:
        assert cam.snap(timeout=float("inf")).index == 1
        assert [f.index for f in cam.frames(2, timeout=PATIENCE)] == [2, 3]
    with mod.open(key_of(mod, "L-MONO8"), mode="hardware") as cam:
        with pytest.raises(lxcam.FrameTimeout):
            cam.snap(timeout=0)
