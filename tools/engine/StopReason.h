#pragma once

namespace lxcam {

// Why a grab ended. The names that a host shows for them are its own (lxcam: stopReasonName).
// Station: a camera of a station stopped with the others, for the station's reason.
enum class StopReason { Frames, Seconds, Timeout, Interrupted, Output, Lost, Station };

// Whether the run ended because its plan (a frame count or a time) was met.
inline bool planMet(StopReason reason) {
    return reason == StopReason::Frames || reason == StopReason::Seconds;
}

}  // namespace lxcam
