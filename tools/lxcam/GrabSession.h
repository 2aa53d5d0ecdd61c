#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "FrameRecorder.h"
#include "Summary.h"

namespace lxcam {

class ProgressLine;

// How the grab loop paces itself; built by the grab command from the options.
struct LoopPlan {
    std::optional<std::int64_t> frames;
    std::optional<double> seconds;
    std::int32_t timeoutMs = 3000;
    // Fires one trigger (ISnapCamera, or a pulse on line 0); empty when frames come by
    // themselves or from outside the tool.
    std::function<void()> fire;
    // With fire: triggers per second, or none to send each trigger once the frame of the one
    // before has arrived.
    std::optional<double> rateHz;
    // Answers true once the camera is lost (asked at every turn of the loop); may be empty.
    std::function<bool()> lost;
    // With fire: the frames the camera's stream has counted incomplete so far (they are never
    // delivered). Each answers a trigger as a frame does; may be empty.
    std::function<std::int64_t()> incomplete;
};

struct LoopOutcome {
    StopReason stopReason = StopReason::Frames;
    std::optional<std::int64_t> triggersSent;
    std::int64_t incompleteFrames = 0;  // triggers answered by an incomplete frame
    double elapsedSeconds = 0;
};

// Runs until the plan is met, a timeout passes, writeSaves fails, the camera is lost or
// interrupted() says so.
LoopOutcome runGrabLoop(FrameRecorder& recorder, const LoopPlan& plan, ProgressLine& progress,
                        const std::function<bool()>& writeSaves,
                        const std::function<bool()>& interrupted);

}  // namespace lxcam
