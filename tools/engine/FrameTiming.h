#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "FrameConsumer.h"
#include "IntervalStats.h"
#include "host/FrameImage.h"

namespace lxcam {

// Timing and statistics of a camera's frames: the arrival of each, the intervals in bounded
// memory, and what the module announced for the last frame. Copies no pixels.
class FrameTiming final : public FrameConsumer {
public:
    // Every interval updates min, max and the histogram; the first kMaxStoredIntervals are
    // also kept as they are, for an exact median of a run that short.
    struct Timing {
        std::int64_t frames = 0;
        Clock::time_point firstFrame{};
        Clock::time_point lastFrame{};
        std::vector<std::int64_t> intervalsNs;  // stored intervals, in arrival order
        IntervalHistogram histogram;            // every interval
        std::int64_t minIntervalNs = 0;
        std::int64_t maxIntervalNs = 0;
    };

    static constexpr std::size_t kMaxStoredIntervals = lxcam::kMaxStoredIntervals;

    // frameLimit: the frames the grab accepts (0: no limit), so that a short run reserves no
    // more than it needs.
    explicit FrameTiming(std::int64_t frameLimit = 0);

    void take(const ICameraObject& camera, std::int64_t index, Clock::time_point arrival) override;

    // Read once the camera has stopped (or while it runs, as a snapshot).
    Timing timing() const;
    FrameFormat lastFormat() const;
    std::int32_t lastModuleFrameCount() const;

private:
    mutable std::mutex m_mutex;
    Timing m_timing;
    FrameFormat m_lastFormat;
    std::int32_t m_lastModuleFrameCount = 0;
};

}  // namespace lxcam
