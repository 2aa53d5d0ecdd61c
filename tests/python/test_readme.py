"""The README's three lines that read a raw recording with numpy, run as a user would copy them:
on a recording lxcam made, they give every frame where the index says it lies, also when a
killed run left frames.raw longer than its index."""

import os
import re
import subprocess

import numpy as np
import pytest

from conftest import WIDTH, HEIGHT

README = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "lxcam", "README.md")


def readme_lines():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    reading = [b for b in blocks if "frames.raw" in b]
    assert len(reading) == 1, "one numpy example of a raw recording"
    return reading[0]


@pytest.mark.parametrize("left_over", [0, HEIGHT * WIDTH, HEIGHT * WIDTH + 100],
                         ids=["complete", "a-whole-frame-unindexed", "and-part-of-another"])
def test_the_readme_reads_a_raw_recording(workdir, left_over):
    folder = os.path.join(workdir, "rec")
    done = subprocess.run([os.environ["LXCAM_BIN"], "record", "Layout L-MONO8", folder,
                           "--frames", "5", "--no-progress"], env=dict(os.environ),
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    # What a run killed after writing a frame and before its index line leaves behind.
    with open(os.path.join(folder, "frames.raw"), "ab") as f:
        f.write(b"\x5a" * left_over)
    names = {}
    exec(readme_lines().replace("DIR", folder), names)
    frames, index = names["frames"], names["index"]
    assert frames.shape == (5, HEIGHT, WIDTH)
    with open(os.path.join(folder, "frames.raw"), "rb") as f:
        raw = f.read()
    for line, frame in zip(index, frames):
        at = raw[line["offset"]:line["offset"] + line["bytes"]]
        assert np.array_equal(frame, np.frombuffer(at, np.uint8).reshape(HEIGHT, WIDTH))
    assert [line["frame"] for line in index] == [1, 2, 3, 4, 5]
    assert not np.array_equal(frames[0], frames[1]), "each frame is its own"
