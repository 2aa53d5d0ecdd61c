"""A station of cameras fired together: mod.station([1, 2, 3], mode="hardware", line_rate=20).

Each trigger (a pulse of the cameras' trigger lines, or one software trigger to each camera)
makes one set: the frame of each camera that answers it, matched as lxcam grab matches the
frames of several cameras, by the trigger number a camera stamps into its frame (so a missed
trigger or a late frame never shifts the others), else in arrival order. A set is complete when
every camera answered; it is given up as incomplete once each missing camera answered a later
trigger, or timeout seconds after its trigger. Every frame also goes to the matcher lxcam
uses (the extension's StationMatcher), whose counts are in station.report.
"""

import time
from typing import Any, Dict, Iterator, List, Optional, Sequence, Union

from . import _lxcam
from .errors import FrameTimeout

STATION_MODES = ("hardware", "software")


class StationSet:
    """The frames of one trigger: frames[i] is camera i's (in the order asked), None where it
    did not answer; complete when none is None."""

    def __init__(self, trigger: int, keys: Sequence[str], frames: List[Any]):
        self.trigger = trigger
        self.keys = list(keys)
        self.frames = frames

    @property
    def complete(self) -> bool:
        return all(f is not None for f in self.frames)

    @property
    def missing(self) -> List[str]:
        """The keys of the cameras that did not answer this trigger."""
        return [k for k, f in zip(self.keys, self.frames) if f is None]

    def __repr__(self) -> str:
        state = "complete" if self.complete else "missing " + ", ".join(self.missing)
        return f"<lxcam.StationSet {self.trigger}: {state}>"


class Station:
    """Cameras opened together in one trigger mode; iterate or call sets() for the sets.
    Closed by close() or at the end of a with block (each camera then closes)."""

    def __init__(self, module: Any, cameras: Sequence[Any], mode: str,
                 line_rate: Optional[float], trigger_rate: Optional[float], **open_args: Any):
        self._module, self._mode = module, mode
        self._cameras: List[Any] = []
        rate = line_rate if mode == "hardware" else trigger_rate
        self._period = 1.0 / rate if rate else None
        try:
            for camera in cameras:
                self._cameras.append(module.open(camera, mode=mode, **open_args))
        except BaseException:
            self.close()
            raise
        self.keys = [cam.key for cam in self._cameras]
        self._matcher = _lxcam.StationMatcher(self.keys)
        self._bases = [0] * len(self.keys)
        self._pulsed: List[str] = []
        if mode == "hardware":
            self._wire()
        self._fired = 0       # triggers sent
        self._head = 1        # the next set to yield
        self._pending: Dict[int, List[Any]] = {}
        self._fired_at: Dict[int, float] = {}
        self._answers = [0] * len(self.keys)  # per camera: frames taken
        self._latest = [0] * len(self.keys)   # per camera: the latest trigger it answered

    def _wire(self) -> None:
        # The pulses each camera's line carried before the first trigger are its base; one
        # camera per line is pulsed, which reaches every camera on that line.
        lines = set()
        for i, key in enumerate(self.keys):
            line = self._module._module.trigger_line(key)
            if line is None:
                raise ValueError(f"{key} has no trigger line this station can pulse (the SDK "
                                 f"stand-in's simulated cameras have)")
            name, pulses = line
            self._bases[i] = pulses % (1 << 32)
            self._matcher.set_base(i, self._bases[i])
            if name and name in lines:
                continue
            lines.add(name)
            self._pulsed.append(key)

    def __enter__(self) -> "Station":
        return self

    def __exit__(self, *exc: Any) -> bool:
        self.close()
        return False

    def __iter__(self) -> Iterator[StationSet]:
        return self.sets()

    def close(self) -> None:
        for cam in self._cameras:
            cam.close()

    @property
    def report(self) -> Dict[str, Any]:
        """lxcam's figures of the station so far: triggers, complete_sets, incomplete_sets,
        first_incomplete ([{trigger, missing}], the first ten), spread_ms (min, median, max
        of the arrival spread within the complete sets, or None)."""
        return self._matcher.report(self._fired)

    def _fire(self) -> None:
        self._fired += 1
        self._matcher.fired(self._fired)
        self._fired_at[self._fired] = time.monotonic()
        if self._mode == "hardware":
            for key in self._pulsed:
                self._module._module.pulse_line0(key)
        else:
            for cam in self._cameras:
                cam.trigger()

    def _take(self, camera: int, frame: Any) -> None:
        self._answers[camera] += 1
        trigger = frame.trigger
        arrival = int(frame.time * 1e9)
        self._matcher.add(camera, trigger, arrival)
        if trigger is None:
            number = self._answers[camera]
        else:
            number = (trigger - self._bases[camera]) % (1 << 32)
        if number < self._head or number > self._fired:
            return  # of no trigger sent, or of a set already yielded
        frames = self._pending.setdefault(number, [None] * len(self.keys))
        if frames[camera] is None:
            frames[camera] = frame
            self._latest[camera] = max(self._latest[camera], number)

    def _collect(self, wait: float) -> None:
        """Takes what the cameras have; waits up to wait seconds for the camera the set at the
        head still lacks."""
        frames = self._pending.get(self._head) or [None] * len(self.keys)
        lacking = next((i for i, f in enumerate(frames) if f is None), None)
        for i, cam in enumerate(self._cameras):
            frame = cam._cam.next(wait if i == lacking else 0.0)
            while frame is not None:
                self._take(i, frame)
                frame = cam._cam.next(0.0)

    def _head_done(self, timeout: float) -> Optional[StationSet]:
        if self._head > self._fired:
            return None
        frames = self._pending.get(self._head, [None] * len(self.keys))
        moved_on = all(f is not None or self._latest[i] > self._head
                       for i, f in enumerate(frames))
        late = time.monotonic() - self._fired_at[self._head] > timeout
        if not (moved_on or late):
            return None
        if late and all(f is None for f in frames) and not moved_on:
            raise FrameTimeout(f"no camera of the station answered trigger {self._head} "
                               f"within {timeout} s")
        done = StationSet(self._head, self.keys, frames)
        self._pending.pop(self._head, None)
        self._fired_at.pop(self._head, None)
        self._head += 1
        return done

    def sets(self, count: Optional[int] = None, timeout: float = 3.0) -> Iterator[StationSet]:
        """Yields count sets (endlessly for None), one per trigger, in trigger order. Triggers
        go at the station's rate; without one (software), each after the set before it is
        done. Raises FrameTimeout when no camera answers a trigger within timeout seconds."""
        last = None if count is None else self._head + count - 1
        next_fire = time.monotonic()
        while last is None or self._head <= last:
            now = time.monotonic()
            due = last is None or self._fired < last
            if due and (self._period is not None and now >= next_fire or
                        self._period is None and self._fired < self._head):
                self._fire()
                if self._period is not None:
                    next_fire = max(next_fire + self._period, now)
            wait = 0.01 if self._period is None else max(0.0, min(0.01, next_fire - now))
            self._collect(wait)
            done = self._head_done(timeout)
            while done is not None:
                yield done
                done = self._head_done(timeout) if last is None or self._head <= last else None


def open_station(module: Any, cameras: Sequence[Union[str, int]], mode: str = "hardware",
                 line_rate: Optional[float] = None, trigger_rate: Optional[float] = None,
                 **open_args: Any) -> Station:
    mode = getattr(mode, "value", mode)
    if mode not in STATION_MODES:
        raise ValueError(f"a station is fired together: mode 'hardware' or 'software', not "
                         f"{mode!r}")
    if mode == "hardware" and not line_rate:
        raise ValueError("a hardware station needs line_rate: the pulses per second its lines "
                         "are fired with")
    for name, rate in (("line_rate", line_rate), ("trigger_rate", trigger_rate)):
        if rate is not None and not rate > 0:
            raise ValueError(f"{name} must be a number of triggers per second above 0")
    return Station(module, cameras, mode, line_rate, trigger_rate, **open_args)
