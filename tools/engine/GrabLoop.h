#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "FrameIntake.h"
#include "StopReason.h"

namespace lxcam {

// How a grab's loop paces itself, for one camera or a station of them.
struct GrabPlan {
    // Told at every turn: the frames of all cameras, the seconds since the start, the triggers
    // sent (trigger work).
    using Progress = std::function<void(std::int64_t, double, std::optional<std::int64_t>)>;
    struct Camera {
        std::function<FrameIntake::Progress()> frames;
        std::function<bool()> lost;  // answers true once the camera is lost; may be empty
        std::function<std::int64_t()> incomplete;  // frames counted incomplete; may be empty
        std::function<bool()> failed;              // a consumer cannot go on; may be empty
    };
    std::vector<Camera> cameras;
    std::optional<std::int64_t> frames;  // triggers to send (trigger work), else frames each
    std::optional<double> seconds;
    std::int32_t timeoutMs = 3000;
    // One round: a trigger to every camera (ISnapCamera, or a pulse on each line); empty when
    // frames come by themselves or from outside the host.
    std::function<void()> fire;
    // With fire: rounds per second, or none to fire once every camera answered the round before.
    std::optional<double> rateHz;
    Progress progress;  // may be empty
};

struct LoopOutcome {
    StopReason stopReason = StopReason::Frames;
    std::optional<std::int64_t> triggersSent;  // rounds fired, in trigger work
    std::optional<std::size_t> lostCamera;     // the first camera found lost
    std::vector<std::size_t> timedOut;         // with Timeout: the cameras that owed a frame
    double elapsedSeconds = 0;
};

// Runs until the plan is met, a timeout passes, a camera's consumer fails, a camera is lost or
// interrupted() says so; signal wakes it for each frame.
LoopOutcome runGrabLoop(const GrabPlan& plan, FrameSignal& signal,
                        const std::function<bool()>& interrupted);

}  // namespace lxcam
