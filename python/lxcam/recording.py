"""Recordings of lxcam record read back: lxcam.Recording(DIR).

The index DIR/frames.jsonl is what is trusted: one line per frame in place, written once the
frame is whole, so a recording cut short by a crash reads up to its last complete line (a
frame at the end of frames.raw or a .part file beyond it is not read). Frames have the array
layouts of live frames: raw ones are read-only memory maps of frames.raw (no copy); TIFF ones
memory maps of the file's strip, put into the frame's order where the file holds RGB (BGR, and
RGB32/BGR32, whose padding byte the file lacks: it reads 255); PNG ones decoded by Qt, the
library the recorder encoded them with.
"""

import collections.abc
import json
import os
import struct
from typing import Any, Dict, List, Optional, Union, overload

from . import _lxcam
from .errors import Error, NoLayout, NotARecording

INDEX = "frames.jsonl"
FIELDS = ("frame", "file", "offset", "bytes", "width", "height", "pixelFormat", "bitsPerPixel")

# pixel format: bits per pixel, samples per pixel, bytes per sample, channels
LAYOUTS = {
    "GRAY8": (8, 1, 1, "GRAY"),
    "GRAY16": (16, 1, 2, "GRAY"),
    "RGB24": (24, 3, 1, "RGB"),
    "BGR24": (24, 3, 1, "BGR"),
    "RGB32": (32, 4, 1, "RGBA"),
    "BGR32": (32, 4, 1, "BGRA"),
    "RGB48": (48, 3, 2, "RGB"),
}


def _numpy():
    import numpy  # only where pixels are read: listing an index needs none
    return numpy


def _layout(entry):
    layout = LAYOUTS.get(entry["pixelFormat"])
    if layout is None or layout[0] != entry["bitsPerPixel"]:
        raise NoLayout(f"frame {entry['frame']} has no array layout (pixel format "
                       f"{entry['pixelFormat']}, {entry['bitsPerPixel']} bits)")
    return layout


def _shape(entry, samples):
    shape = (entry["height"], entry["width"])
    return shape if samples == 1 else shape + (samples,)


def _dtype(sample_bytes):
    return "u1" if sample_bytes == 1 else "<u2"


def _tiff_strip(path):
    """(offset, bytes, width, height, samples, bits) of an uncompressed one-strip TIFF as the
    recorder writes it; Error for any other file."""
    with open(path, "rb") as f:
        data = f.read(4096)  # the recorder's header: 134 bytes, 140 for colour
        size = os.fstat(f.fileno()).st_size
    tags = {}
    try:
        if data[:4] != b"II*\0":
            raise Error(f"{path} is no little-endian TIFF")
        at = struct.unpack_from("<I", data, 4)[0]
        for i in range(struct.unpack_from("<H", data, at)[0]):
            tag, kind, n, value = struct.unpack_from("<HHII", data, at + 2 + 12 * i)
            tags[tag] = value & 0xFFFF if kind == 3 and n == 1 else value
    except struct.error:
        raise Error(f"{path} is cut short: no whole TIFF header") from None
    wanted = (256, 257, 258, 273, 277, 279)
    if any(t not in tags for t in wanted) or tags.get(259, 1) != 1 or tags.get(284, 1) != 1:
        raise Error(f"{path} is no uncompressed one-strip TIFF")
    if tags[273] + tags[279] > size:
        raise Error(f"{path} is cut short: {size} bytes, its strip ends at "
                    f"{tags[273] + tags[279]}")
    samples = tags[277]
    bits = tags[258] if samples == 1 else None
    return tags[273], tags[279], tags[256], tags[257], samples, bits


class RecordedFrame:
    """A frame of a recording: the attributes of a live frame (index, width, height, bits,
    format, channels, nbytes, array, module_frame_count, time: seconds since the recording's
    first frame arrived) and its index line (entry), the file it lies in (path)."""

    def __init__(self, recording: "Recording", entry: Dict[str, Any]):
        self._recording = recording
        self.entry = entry
        self.index = entry["frame"]
        self.module_frame_count = entry.get("moduleFrameCount")
        self.time = entry.get("arrivalSeconds")
        self.width = entry["width"]
        self.height = entry["height"]
        self.bits = entry["bitsPerPixel"]
        self.format = entry["pixelFormat"]
        self.path = os.path.join(recording.folder, entry["file"])
        layout = LAYOUTS.get(self.format)
        self.channels = layout[3] if layout and layout[0] == self.bits else None

    @property
    def nbytes(self) -> int:
        return self.width * self.height * self.bits // 8

    @property
    def array(self) -> Any:
        """The pixels in the layout of a live frame; read-only where they are the file's."""
        bits, samples, sample_bytes, _ = _layout(self.entry)
        reader = {".raw": self._raw, ".tif": self._tiff, ".png": self._png}.get(
            os.path.splitext(self.path)[1])
        if reader is None:
            raise Error(f"frame {self.index}: no reader for {self.path}")
        return reader(samples, sample_bytes)

    def _raw(self, samples, sample_bytes):
        e = self.entry
        if e["bytes"] != self.nbytes:
            raise Error(f"frame {self.index} of {self.width} x {self.height} holds "
                        f"{e['bytes']} bytes, {self.nbytes} expected")
        pixels = self._recording._map(self.path)[e["offset"]:e["offset"] + e["bytes"]]
        return pixels.view(_dtype(sample_bytes)).reshape(_shape(e, samples))

    def _tiff(self, samples, sample_bytes):
        np = _numpy()
        offset, size, width, height, file_samples, _ = _tiff_strip(self.path)
        if (width, height) != (self.width, self.height) or size != (
                width * height * min(samples, 3) * sample_bytes):
            raise Error(f"{self.path} is not the {self.width} x {self.height} {self.format} "
                        f"frame its index names")
        rows = np.memmap(self.path, _dtype(sample_bytes), "r", offset,
                         _shape(self.entry, file_samples))
        if self.channels in ("GRAY", "RGB"):
            return rows
        out = np.empty(_shape(self.entry, samples), rows.dtype)
        out[..., :3] = rows[..., ::-1] if self.channels.startswith("BGR") else rows
        if samples == 4:
            out[..., 3] = 255
        return out

    def _png(self, samples, sample_bytes):
        np = _numpy()
        data = _lxcam.read_frame_image(self.path, self.format, self.width, self.height)
        return np.frombuffer(data, _dtype(sample_bytes)).reshape(_shape(self.entry, samples))

    def __repr__(self):
        return f"<lxcam.RecordedFrame {self.index} {self.width}x{self.height} {self.format}>"


class Recording(collections.abc.Sequence):  # type: ignore[type-arg]
    """What lxcam record wrote into folder: len(), indexing (also negative, and slices) and
    iteration give RecordedFrame objects in frame order. Raises NotARecording for a folder
    that holds no index, or an index line that is no frame's."""

    def __init__(self, folder: Union[str, "os.PathLike[str]"]):
        self.folder: str = os.fspath(folder)
        self._maps = {}
        index = os.path.join(self.folder, INDEX)
        if not os.path.isdir(self.folder):
            raise NotARecording(f"{self.folder} is no folder", folder=self.folder,
                                reason="no folder")
        try:
            with open(index, "rb") as f:
                lines = f.read().split(b"\n")
        except OSError as error:
            raise NotARecording(f"{self.folder} holds no recording: cannot read {INDEX}: "
                                f"{error.strerror}", folder=self.folder,
                                reason=error.strerror) from None
        self.entries = self._entries(lines[:-1], index)

    def _entries(self, lines, index):
        # lines: the complete ones (a last line without its newline was cut short: left out).
        entries = []
        for number, line in enumerate(lines, 1):
            try:
                entry = json.loads(line)
            except ValueError:
                entry = None
            if not isinstance(entry, dict) or any(f not in entry for f in FIELDS):
                raise NotARecording(f"{index}, line {number}: no frame of lxcam record",
                                    folder=self.folder, reason=f"line {number}")
            entries.append(entry)
        return entries

    @property
    def format(self) -> Optional[str]:
        """'raw', 'tiff' or 'png', as lxcam record's --format; None for no frame."""
        if not self.entries:
            return None
        suffix = os.path.splitext(self.entries[0]["file"])[1]
        return {".raw": "raw", ".tif": "tiff", ".png": "png"}.get(suffix)

    def _map(self, path):
        if path not in self._maps:
            self._maps[path] = _numpy().memmap(path, "u1", "r")
        return self._maps[path]

    def __len__(self) -> int:
        return len(self.entries)

    @overload
    def __getitem__(self, at: int) -> RecordedFrame: ...

    @overload
    def __getitem__(self, at: slice) -> List[RecordedFrame]: ...

    def __getitem__(self, at: Union[int, slice]) -> Union[RecordedFrame, List[RecordedFrame]]:
        if isinstance(at, slice):
            return [RecordedFrame(self, e) for e in self.entries[at]]
        return RecordedFrame(self, self.entries[at])

    def __repr__(self):
        return f"<lxcam.Recording {self.folder!r}: {len(self)} frames, {self.format}>"
