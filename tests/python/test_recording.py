"""lxcam.Recording: what lxcam record wrote, read back frame for frame in the layouts of live
frames; a recording cut short; a folder that is no recording."""

import os
import shutil
import subprocess

import numpy as np
import pytest

import lxcam
from conftest import LAYOUTS, key_of

PATIENCE = 60.0
FRAMES = 4


def stamp(array):
    """The frame number the stand-in wrote into row 0: the low byte of the first sample of
    pixels 0..31, most significant bit first."""
    first = array[0, :32] if array.ndim == 2 else array[0, :32, 0]
    return int("".join("1" if v & 0xFF == 0xFF else "0" for v in first), 2)


def record(mod, folder, serial, fmt):
    target = os.path.join(folder, f"{serial}-{fmt}")
    done = subprocess.run([os.environ["LXCAM_BIN"], "record", key_of(mod, serial), target,
                           "--format", fmt, "--frames", str(FRAMES)],
                          capture_output=True, text=True, timeout=PATIENCE)
    assert done.returncode == 0, done.stderr
    return target


def live_layout(mod, serial):
    with mod.open(key_of(mod, serial), mode="software") as cam:
        f = cam.snap(timeout=PATIENCE)
        return f.array.shape, f.array.dtype, f.channels


# Every layout through raw; through TIFF and PNG the ones whose files differ from the frame's
# rows (BGR order, a padding byte, 16-bit samples) and the plain one.
ROWS = [(serial, "raw") for _, serial, *_ in LAYOUTS] + [
    (serial, fmt) for fmt in ("tiff", "png")
    for serial in ("L-MONO8", "L-MONO16", "L-RGB8", "L-BGR8", "L-BGRA8", "L-RGB16")]


@pytest.mark.parametrize("serial,fmt", ROWS, ids=[f"{s}-{f}" for s, f in ROWS])
def test_frames_read_back_in_order_with_their_layout(mod, workdir, serial, fmt):
    shape, dtype, channels = live_layout(mod, serial)
    rec = lxcam.Recording(record(mod, workdir, serial, fmt))
    assert len(rec) == FRAMES and rec.format == fmt
    stamps = []
    for n, f in enumerate(rec, 1):
        assert f.index == n == f.entry["frame"]
        assert (f.array.shape, f.array.dtype, f.channels) == (shape, dtype, channels)
        stamps.append(stamp(f.array))
    # One frame after the other, as the camera numbered them.
    assert stamps == list(range(stamps[0], stamps[0] + FRAMES))
    assert [f.module_frame_count for f in rec] == [e["moduleFrameCount"] for e in rec.entries]
    assert rec[-1].index == FRAMES and [f.index for f in rec[1:3]] == [2, 3]


def test_raw_frames_are_memory_maps_of_the_file(mod, workdir):
    rec = lxcam.Recording(record(mod, workdir, "L-MONO8", "raw"))
    raw = np.fromfile(os.path.join(rec.folder, "frames.raw"), np.uint8)
    for f in rec:
        assert isinstance(f.array.base, np.memmap) or isinstance(f.array, np.memmap)
        assert not f.array.flags.writeable
        start = f.entry["offset"]
        assert (f.array.ravel() == raw[start:start + f.entry["bytes"]]).all()


@pytest.mark.parametrize("fmt", ["tiff", "png"])
def test_colour_is_the_frame_s_order(mod, workdir, fmt):
    # The file holds RGB; the BGRA frame reads back as B, G, R and a padding byte of 255.
    rec = lxcam.Recording(record(mod, workdir, "L-BGRA8", fmt))
    raw = lxcam.Recording(record(mod, workdir, "L-BGRA8", "raw"))
    tif, live = rec[0].array, raw[0].array
    assert (tif[..., :3] == live[..., :3]).all() and (tif[..., 3] == 255).all()


def test_a_recording_cut_short_reads_up_to_its_index(mod, workdir):
    folder = record(mod, workdir, "L-RGB8", "raw")
    with open(os.path.join(folder, "frames.raw"), "ab") as f:
        f.write(b"\x11" * 1000)  # a frame the crash left half written
    with open(os.path.join(folder, "frames.jsonl"), "ab") as f:
        f.write(b'{"frame":5,"file":"fra')  # its index line, cut short
    rec = lxcam.Recording(folder)
    assert [f.index for f in rec] == list(range(1, FRAMES + 1))
    assert rec[-1].array.shape == (24, 64, 3)


@pytest.mark.parametrize("name,make", [
    ("missing", lambda folder: os.path.join(folder, "none")),
    ("empty folder", lambda folder: folder),
    ("a file", lambda folder: open(os.path.join(folder, "f"), "w").close()
     or os.path.join(folder, "f")),
    ("foreign index", lambda folder: open(os.path.join(folder, "frames.jsonl"), "w").write(
        '{"some": "thing"}\n') and folder),
])
def test_a_folder_that_is_no_recording_is_refused(workdir, name, make):
    folder = make(workdir)
    with pytest.raises(lxcam.NotARecording) as raised:
        lxcam.Recording(folder)
    assert raised.value.folder == folder
    assert folder in str(raised.value)


@pytest.mark.parametrize("fmt", ["tiff", "png"])
@pytest.mark.parametrize("damage", ["cut short", "another size"])
def test_a_frame_file_that_is_not_its_frame_s_raises(mod, workdir, fmt, damage):
    rec = lxcam.Recording(record(mod, workdir, "L-MONO8", fmt))
    path = rec[0].path
    if damage == "cut short":
        with open(path, "r+b") as f:
            f.truncate(40)
    else:  # a frame of the 320 x 240 camera in its place
        shutil.copy(lxcam.Recording(record(mod, workdir, "SPARE-FULL", fmt))[0].path, path)
    with pytest.raises(lxcam.Error) as raised:
        rec[0].array
    assert path in str(raised.value)
    assert rec[1].array.shape == (24, 64)


COLOURED = ["L-MONO16", "L-RGB8", "L-BGR8", "L-RGBA8", "L-BGRA8", "L-RGB16"]


@pytest.mark.parametrize("fmt", ["tiff", "png"])
@pytest.mark.parametrize("serial", COLOURED)
def test_files_hold_the_camera_s_values(mod, workdir, serial, fmt):
    # The stand-in draws a frame from its number alone: a frame of the same number holds the
    # same pixels in a raw recording, whose bytes are the camera's own.
    raw = {stamp(f.array): f.array for f in lxcam.Recording(record(mod, workdir, serial, "raw"))}
    files = {stamp(f.array): f.array for f in lxcam.Recording(record(mod, workdir, serial, fmt))}
    common = sorted(set(raw) & set(files))
    assert common
    for number in common:
        colour = (Ellipsis, slice(0, 3)) if raw[number].ndim == 3 else Ellipsis
        assert (files[number][colour] == raw[number][colour]).all(), number
