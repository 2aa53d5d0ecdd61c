#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "FrameRecorder.h"
#include "Summary.h"

namespace lxcam {

class StationSignal;

// How a station's loop paces itself; built by the station command from the options.
struct StationPlan {
    struct Camera {
        std::function<FrameRecorder::Progress()> frames;
        std::function<bool()> lost;                // may be empty
        std::function<std::int64_t()> incomplete;  // frames counted incomplete; may be empty
    };
    std::vector<Camera> cameras;
    std::optional<std::int64_t> frames;  // triggers to send (trigger work), else frames each
    std::optional<double> seconds;
    std::int32_t timeoutMs = 3000;
    // One round: a trigger to every camera; empty when the cameras run by themselves.
    std::function<void()> fire;
    // With fire: rounds per second, or none to fire once every camera answered the round before.
    std::optional<double> rateHz;
};

struct StationOutcome {
    StopReason stopReason = StopReason::Frames;
    std::optional<std::int64_t> triggersSent;  // rounds fired, in trigger work
    std::optional<std::size_t> lostCamera;     // the first camera found lost
    std::vector<std::size_t> timedOut;         // with Timeout: the cameras that owed a frame
    double elapsedSeconds = 0;
};

StationOutcome runStationLoop(const StationPlan& plan, StationSignal& signal,
                              const std::function<bool()>& interrupted);

}  // namespace lxcam
