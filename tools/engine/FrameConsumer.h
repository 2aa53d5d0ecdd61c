#pragma once

#include <chrono>
#include <cstdint>

class ICameraObject;

namespace lxcam {

using Clock = std::chrono::steady_clock;

// Seconds (a run's length or the period of a trigger rate) as the clock's own duration.
inline Clock::duration durationOf(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// One part that a camera's frame intake hands each frame to, on the SDK's thread, while the
// SDK's buffer is lent. take() copies what it keeps into memory of its own that is bounded, and
// returns without waiting for anything slow (a disk, an encoder, another thread's work).
class FrameConsumer {
public:
    virtual ~FrameConsumer() = default;
    // index: 1 for the first frame the intake accepted; arrival: when OnImageReady began.
    virtual void take(const ICameraObject& camera, std::int64_t index,
                      Clock::time_point arrival) = 0;
    // Whether this part cannot go on (its writes failed, or the frame does not fit): the grab
    // then ends. Asked from the host's thread.
    virtual bool failed() const { return false; }
};

}  // namespace lxcam
