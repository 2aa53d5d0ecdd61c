"""The exceptions of lxcam: every failure of a module or camera is an lxcam.Error.

Each carries lxcam's reason as its message and what else is known as attributes.
"""


class Error(Exception):
    """A camera module or camera failed; the message says why."""

    def __init__(self, message, **details):
        super().__init__(message)
        for name, value in details.items():
            setattr(self, name, value)


class ModuleNotLoadable(Error):
    """The module file is missing, cannot be loaded, lacks the exports or made no camera."""

    module = None


class DeviceFileUnusable(Error):
    """The SDK stand-in's device file (MVSIM_DEVICES) is unusable, so there are no simulated
    cameras; reason is the stand-in's, cameras the keys still listed (GenICam ones)."""

    reason = None
    cameras = ()


class NoCamera(Error):
    """No camera has the key (or number) asked for; cameras are the keys present."""

    camera = None
    cameras = ()


class OpenRefused(Error):
    """The camera refused to open; refusal is the stand-in's reason ('held by another process
    (pid N)', ...), None when unknown."""

    camera = None
    refusal = None


class StartRefused(Error):
    """The camera refused to start in its mode."""

    camera = None
    mode = None


class PropertyRefused(Error):
    """The camera refused a property value."""

    name = None
    value = None


class CameraLost(Error):
    """The camera stopped answering during the grab (frames before it, seconds into it)."""

    camera = None
    frames = None
    seconds = None


class FrameTimeout(Error):
    """No frame came before the timeout."""


class NoLayout(Error):
    """The frame's pixel format (None) has no array layout; its bits are still known."""


class CameraClosed(Error):
    """The camera was closed."""


class NotARecording(Error):
    """The folder holds no recording of lxcam record (no readable frames.jsonl); folder is
    the folder, reason what is wrong."""

    folder = None
    reason = None
