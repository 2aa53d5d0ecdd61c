"""Camera modules driven from Python, frames as numpy arrays.

    import lxcam
    mod = lxcam.load()
    with mod.open(1, mode="software", exposure=20000) as cam:
        f = cam.snap(timeout=1.0)
        for f in cam.frames(100, timeout=2.0):
            ...

A module is loaded as the host application loads it; frames are copied inside the module's
OnImageReady into a queue bounded in frames and bytes (the oldest frame goes when it is full)
and never wait for Python.

One camera may be shared by threads: snap(), each frame of frames() and each frame of the
on_frame thread is a turn of its own, taken whole (the drop of what is queued, the trigger,
the wait) while the other threads wait theirs within their timeouts. So no thread drops or
takes a frame another one triggered or waits for. close() from any thread ends every wait at
once with CameraClosed.
"""

import enum
import numbers
import operator
import os
import threading
from typing import Any, Callable, Dict, Iterator, Optional, Sequence, Union

from . import _lxcam
from .errors import (CameraClosed, CameraLost, DeviceFileUnusable, Error, FrameTimeout,
                     ModuleNotLoadable, NoCamera, NoLayout, OpenRefused, PropertyRefused,
                     StartRefused)

__all__ = [
    "load", "Module", "Camera", "Frame", "Mode", "Recording", "RecordedFrame", "Station",
    "StationSet", "Error",
    "CameraClosed", "CameraLost", "DeviceFileUnusable", "FrameTimeout", "ModuleNotLoadable",
    "NoCamera", "NoLayout", "NotARecording", "OpenRefused", "PropertyRefused", "StartRefused",
    "MODES", "__version__",
]

# The project's version (CMake's project version, built into the extension).
__version__ = _lxcam.VERSION

Frame = _lxcam.Frame
PathLike = Union[str, "os.PathLike[str]"]
MODES = ("free-run", "software", "hardware")
DEFAULT_FAMILY = _lxcam.DEFAULT_FAMILY


class Mode(str, enum.Enum):
    """The trigger modes of open(); each is equal to its string, which open() takes too."""

    FREE_RUN = "free-run"
    SOFTWARE = "software"
    HARDWARE = "hardware"

    def __str__(self) -> str:
        return self.value


# After Frame and Mode: the recording reader uses both.
from .recording import NotARecording, RecordedFrame, Recording  # noqa: E402
from .station import Station, StationSet, open_station  # noqa: E402


def load(path: Optional[PathLike] = None, plugins: Optional[PathLike] = None,
         family: int = DEFAULT_FAMILY, verbose: bool = False,
         log: Optional[PathLike] = None) -> "Module":
    """Loads a camera module: the file path, or lxCam_<family>.so of the folder plugins
    (default: the installed plug-in folder, else that of the build tree).

    The module's log lines are hidden unless verbose (stderr) or log (a file) asks for them;
    the first load of the process decides. Raises ModuleNotLoadable.
    """
    return Module(_lxcam.Module.load(_path(path), _path(plugins), int(family), bool(verbose),
                                     _path(log)))


def _path(value):
    return None if value is None else str(value)


def _whole(name, value, least):
    """value as a whole number from least; TypeError or ValueError naming it otherwise."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}") from None
    if number < least:
        raise ValueError(f"{name} must be at least {least}, not {number}")
    return number


def _seconds(timeout):
    """timeout as a float; TypeError for what is no real number. Its range (from 0, inf for
    no end) is checked where it is waited for."""
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real):
        raise TypeError(f"timeout must be a number of seconds, not {type(timeout).__name__}")
    return float(timeout)


def _memory_bytes():
    return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")


class Module:
    """A loaded camera module."""

    def __init__(self, module):
        self._module = module

    @property
    def path(self) -> str:
        return self._module.path

    @property
    def family(self) -> int:
        return self._module.family

    @property
    def family_name(self) -> str:
        """The family's display name, as lxcam says it ('HIK(140)')."""
        return self._module.family_name

    @property
    def sdk_library(self) -> Optional[str]:
        """The SDK library file the module runs on, None when it brought none."""
        return self._module.sdk_library

    def cameras(self) -> "list[str]":
        """The camera keys, "<model> <serial>", in the module's order (numbered from 1 for
        open). Raises DeviceFileUnusable when the stand-in's device file is unusable."""
        return self._module.cameras()

    def open(self, camera: Union[str, int], mode: Union["Mode", str] = "free-run",
             exposure: Optional[int] = None, gain: Optional[int] = None,
             white_balance: Optional[Sequence[int]] = None, queue: int = 8,
             queue_bytes: Optional[int] = None) -> "Camera":
        """Opens a camera by key or number (from 1), sets the properties given and starts it
        in mode (a Mode, or 'free-run', 'software' or 'hardware'). queue: frames held for
        Python at most; queue_bytes: the bytes of their pixels held at most, by default as
        lxcam record's pool (a quarter of the memory, at most 1 GiB), never more than the
        memory. A frame larger
        than queue_bytes, or one no memory is left to copy, is dropped and counted so.

        Raises NoCamera, OpenRefused, PropertyRefused, StartRefused, DeviceFileUnusable;
        TypeError and ValueError for a queue or queue_bytes that is no whole number or out of
        range."""
        queue = _whole("queue", queue, 1)
        if queue_bytes is not None:
            queue_bytes = _whole("queue_bytes", queue_bytes, 1)
            if queue_bytes > _memory_bytes():
                raise ValueError(f"queue_bytes {queue_bytes} is more than the memory "
                                 f"({_memory_bytes()} bytes)")
        if isinstance(mode, Mode):
            mode = mode.value
        cam = Camera(_lxcam.Camera(self._module, str(camera), mode, queue, queue_bytes))
        try:
            cam.set(exposure=exposure, gain=gain, white_balance=white_balance)
            cam._cam.start()
        except BaseException:
            cam.close()
            raise
        return cam

    def station(self, cameras: Sequence[Union[str, int]], mode: Union["Mode", str] = "hardware",
                line_rate: Optional[float] = None, trigger_rate: Optional[float] = None,
                exposure: Optional[int] = None, gain: Optional[int] = None,
                queue: int = 8) -> "Station":
        """Opens the cameras (keys or numbers) as a station fired together: mode 'hardware'
        pulses their trigger lines line_rate times a second (one pulse per line reaches every
        camera on it), 'software' sends each camera one software trigger per round,
        trigger_rate times a second or else as soon as the set before is done. A context
        manager like open(); iterating it (or station.sets(count, timeout)) yields one
        StationSet per trigger. Raises what open() raises; ValueError for a mode that fires
        nothing, a hardware station without line_rate, or a rate not above 0."""
        return open_station(self, cameras, mode, line_rate, trigger_rate, exposure=exposure,
                            gain=gain, queue=queue)


class Camera:
    """An open, grabbing camera; closed by close(), at the end of a with block, or when the
    object goes. Threads may share it: each snap() and each frame of frames() or of the
    on_frame thread is a whole turn of its thread's (see the package's notes on threads)."""

    def __init__(self, cam):
        self._cam = cam
        self._callback = None  # (thread, stop event) of on_frame
        self._callback_errors = []

    def __enter__(self) -> "Camera":
        return self

    def __exit__(self, *exc: Any) -> bool:
        self.close()
        return False

    def __del__(self):
        if getattr(self, "_cam", None) is not None:
            self.close()

    @property
    def key(self) -> str:
        return self._cam.key

    @property
    def mode(self) -> str:
        return self._cam.mode

    @property
    def closed(self) -> bool:
        return self._cam.closed

    @property
    def callback_error(self) -> Optional[BaseException]:
        """What ended the on_frame thread (an exception of its function, CameraLost), or
        None."""
        return self._callback_errors[-1] if self._callback_errors else None

    @property
    def stats(self) -> Dict[str, Any]:
        """received, delivered and dropped frames, the queue's bounds (queue: frames,
        queue_bytes: bytes), and stream: the SDK's
        stream statistics (completed, incomplete, underruns, frame_gaps, missing_packets,
        resent_packets), None where the SDK tells none."""
        return self._cam.stats()

    def set(self, exposure: Optional[int] = None, gain: Optional[int] = None,
            white_balance: Optional[Sequence[int]] = None) -> None:
        """Sets exposure time and gain (in the camera's units) and the white-balance ratios
        (red, green, blue); raises PropertyRefused at the first value the camera refuses."""
        if exposure is not None:
            self._cam.set_property("exposure", _lxcam.PROP_EXPOSURE, int(exposure))
        if gain is not None:
            self._cam.set_property("gain", _lxcam.PROP_GAIN, int(gain))
        if white_balance is not None:
            red, green, blue = (int(v) for v in white_balance)
            self._cam.set_property("white-balance-red", _lxcam.PROP_BALANCE_RED, red)
            self._cam.set_property("white-balance-green", _lxcam.PROP_BALANCE_GREEN, green)
            self._cam.set_property("white-balance-blue", _lxcam.PROP_BALANCE_BLUE, blue)

    def trigger(self) -> None:
        """Fires one software trigger."""
        self._cam.trigger()

    def snap(self, timeout: float = 3.0) -> Frame:
        """One fresh frame: what is queued is dropped, a software-mode camera is triggered,
        then the next frame is awaited, all in this thread's turn (see the package's notes on
        threads). Raises FrameTimeout, CameraLost, CameraClosed (also when another thread
        closes the camera); TypeError or ValueError for a timeout that is no number of seconds
        from 0."""
        return self._next_due(timeout, fresh=True)

    def frames(self, count: Optional[int] = None, timeout: float = 3.0) -> Iterator[Frame]:
        """Yields count frames (endlessly for None) as they arrive, each within timeout
        seconds; a software-mode camera is triggered once per frame, each trigger after the
        frame of the one before, each frame a turn of this thread's (see the package's notes
        on threads). Raises FrameTimeout, CameraLost, CameraClosed (also when another thread
        closes the camera); Ctrl-C raises KeyboardInterrupt in the wait. count and timeout
        are checked at once: TypeError for what is no whole number or number of seconds,
        ValueError for a negative count or timeout."""
        if count is not None:
            count = _whole("count", count, 0)
        seconds = _seconds(timeout)
        if seconds != seconds or seconds < 0:
            raise ValueError(f"timeout must be a number of seconds from 0, not {seconds}")
        return self._frames(count, timeout)

    def _frames(self, count, timeout):
        done = 0
        while count is None or done < count:
            yield self._next_due(timeout)
            done += 1

    def _next_due(self, timeout, fresh=False):
        frame = self._cam.next(_seconds(timeout), fresh=fresh,
                               trigger=self._cam.mode == "software")
        if frame is None:
            raise FrameTimeout(f"no frame from {self._cam.key} within {timeout} s")
        return frame

    def on_frame(self, fn: Optional[Callable[[Frame], Any]]) -> None:
        """Runs fn(frame) on a Python thread of its own for each frame received, from now on;
        on_frame(None) stops it; TypeError for an fn that cannot be called. Frames taken by fn
        are not seen by snap() and frames(): the thread takes its turns as they do. An
        exception of fn (or the camera lost) ends the thread and is kept in
        callback_error."""
        if fn is not None and not callable(fn):
            raise TypeError(f"on_frame takes a function or None, not {type(fn).__name__}")
        self._stop_callback()
        if fn is None:
            return
        stop = threading.Event()
        cam = self._cam
        errors = self._callback_errors  # not self: the thread must not keep the camera alive

        def run():
            try:
                while not stop.is_set():
                    frame = cam.next(0.1)
                    if frame is not None:
                        fn(frame)
            except CameraClosed:
                pass
            except BaseException as error:  # noqa: B902 - kept for the caller
                errors.append(error)

        thread = threading.Thread(target=run, name=f"lxcam {cam.key}", daemon=True)
        self._callback = (thread, stop)
        thread.start()

    def _stop_callback(self, closing=False):
        if self._callback is None:
            return
        thread, stop = self._callback
        self._callback = None
        stop.set()
        if closing:
            self._cam.close()  # ends its wait at once
        if thread is not threading.current_thread():
            thread.join()

    def close(self) -> None:
        """Stops, closes and deletes the camera, and ends the on_frame thread: no frame
        arrives afterwards, and a wait of any thread ends at once with CameraClosed. Closing
        again does nothing."""
        self._stop_callback(closing=True)
        self._cam.close()
