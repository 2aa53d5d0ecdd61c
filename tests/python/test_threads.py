"""One camera shared by threads: whole turns, so that no thread takes another's frame, and
close() from any thread ending every wait at once."""

import sys
import threading
import time

import pytest

import lxcam
from conftest import key_of

# Wide: only a bound against waiting forever, never a measure of speed.
PATIENCE = 60.0


def wait_for(condition):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        assert time.monotonic() < deadline, "not within the patience"
        time.sleep(0.01)


def waiting(thread):
    """Whether thread is inside the package's wait for a frame (its innermost Python frame)."""
    frame = sys._current_frames().get(thread.ident)
    return frame is not None and frame.f_code.co_name == "_next_due"


class Worker(threading.Thread):
    """A thread running work(cam), keeping the frames it got and what ended it."""

    def __init__(self, work):
        super().__init__(daemon=True)
        self.work = work
        self.indexes = []
        self.error = None

    def run(self):
        try:
            self.work(self.indexes)
        except BaseException as error:  # noqa: B902 - kept for the test
            self.error = error


@pytest.mark.parametrize("waiters", [
    ["frames"],
    ["frames", "snap"],
], ids=["a frames loop", "a frames loop and a snap awaiting its turn"])
def test_close_from_another_thread_ends_every_wait_at_once(mod, waiters):
    # Hardware trigger, and nothing pulses the line: the waits would last their whole timeout.
    cam = mod.open(key_of(mod, "L-MONO8"), mode="hardware")
    work = {
        "frames": lambda got: got.extend(f.index for f in cam.frames(None, timeout=PATIENCE)),
        "snap": lambda got: got.append(cam.snap(timeout=PATIENCE).index),
    }
    workers = [Worker(work[name]) for name in waiters]
    for worker in workers:
        worker.start()
        wait_for(lambda: waiting(worker))
    cam.close()
    for worker in workers:
        # Half the timeout: far more than "at once" takes, far less than the wait would last.
        worker.join(PATIENCE / 2)
        assert not worker.is_alive(), "still waiting after close()"
        assert isinstance(worker.error, lxcam.CameraClosed), repr(worker.error)
        assert str(worker.error) == "the camera Layout L-MONO8 is closed"


def test_four_threads_on_one_camera_each_get_the_frames_they_ask_for(mod):
    with mod.open(key_of(mod, "L-MONO8"), mode="software", queue=2) as cam:
        def frames(got):
            got.extend(f.index for f in cam.frames(10, timeout=PATIENCE))

        def snaps(got):
            for _ in range(10):
                got.append(cam.snap(timeout=PATIENCE).index)

        workers = [Worker(frames), Worker(snaps), Worker(frames), Worker(snaps)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join(2 * PATIENCE)
        assert [w.error for w in workers] == [None] * 4
        stats = cam.stats
    assert [len(w.indexes) for w in workers] == [10] * 4
    # Each frame went to the thread whose trigger made it: none dropped, none taken twice.
    assert sorted(i for w in workers for i in w.indexes) == list(range(1, 41))
    assert (stats["received"], stats["delivered"], stats["dropped"]) == (40, 40, 0)


def test_a_thread_waits_its_turn_within_its_own_timeout(mod):
    # Hardware trigger, nothing pulses the line: one thread waits with a long timeout, holding
    # its turn; another's snap gives up when its own short timeout ends.
    with mod.open(key_of(mod, "L-MONO8"), mode="hardware") as cam:
        holder = Worker(lambda got: got.extend(f.index for f in
                                               cam.frames(None, timeout=PATIENCE)))
        holder.start()
        wait_for(lambda: waiting(holder))
        began = time.monotonic()
        with pytest.raises(lxcam.FrameTimeout, match="within 0.3 s$"):
            cam.snap(timeout=0.3)
        # Its own timeout, not the holder's: half of that is far more than it takes.
        assert time.monotonic() - began < PATIENCE / 2
    holder.join(PATIENCE)
    assert isinstance(holder.error, lxcam.CameraClosed), repr(holder.error)
