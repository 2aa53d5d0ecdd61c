#pragma once

#include <cstdint>
#include <mutex>

#include "FrameConsumer.h"
#include "host/FrameImage.h"

namespace lxcam {

// Keeps a copy of the frame a host saves as the run's last (lxcam's --save), in one buffer that
// is reused. Which frame is the last one shows only when the run ends, unless it ends at the
// frame limit; copying every frame would hold the SDK's thread for a full copy per frame, so
// only the limit's frame, the first frame, and then the first to arrive at least interval after
// the previous copy are copied: a run that ends early still has a recent frame while the copies
// stay few.
class KeepLast final : public FrameConsumer {
public:
    explicit KeepLast(std::int64_t frameLimit = 0,
                      Clock::duration interval = std::chrono::milliseconds(100))
        : m_frameLimit(frameLimit), m_interval(interval) {}

    void take(const ICameraObject& camera, std::int64_t index, Clock::time_point arrival) override;
    // Once the camera has stopped: the copy, if one was made of a frame with a layout.
    bool takeLastFrame(FrameCopy& out);

private:
    bool wantsCopy(std::int64_t index, Clock::time_point arrival) const;

    const std::int64_t m_frameLimit;  // 0: none
    const Clock::duration m_interval;
    std::mutex m_mutex;
    bool m_haveLast = false;
    FrameCopy m_last;
    Clock::time_point m_lastCopied{};
};

}  // namespace lxcam
