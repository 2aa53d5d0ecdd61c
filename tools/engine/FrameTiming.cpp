#include "FrameTiming.h"

#include <algorithm>

#include "contract/ICameraObject.h"
#include "host/CameraFrame.h"

namespace lxcam {

namespace {

// Enough for a typical run without regrowth on the SDK's thread; longer runs grow the
// vector up to kMaxStoredIntervals.
constexpr std::size_t kInitialIntervals = 4096;

}  // namespace

FrameTiming::FrameTiming(std::int64_t frameLimit) {
    std::size_t reserve = kInitialIntervals;
    if (frameLimit > 0)
        reserve = static_cast<std::size_t>(
            std::min<std::int64_t>(frameLimit, static_cast<std::int64_t>(reserve)));
    m_timing.intervalsNs.reserve(reserve);
}

// On the SDK's thread: a few stores, and one push into the reserved intervals.
void FrameTiming::take(const ICameraObject& camera, std::int64_t, Clock::time_point arrival) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Timing& t = m_timing;
    if (t.frames == 0) {
        t.firstFrame = arrival;
    } else {
        const std::int64_t interval =
            std::chrono::duration_cast<std::chrono::nanoseconds>(arrival - t.lastFrame).count();
        if (t.frames == 1 || interval < t.minIntervalNs)
            t.minIntervalNs = interval;
        if (t.frames == 1 || interval > t.maxIntervalNs)
            t.maxIntervalNs = interval;
        if (t.intervalsNs.size() < kMaxStoredIntervals)
            t.intervalsNs.push_back(interval);
        t.histogram.add(interval);
    }
    t.lastFrame = arrival;
    ++t.frames;
    m_lastFormat = announcedFormat(camera);
    m_lastModuleFrameCount = camera.m_nFrameCount;
}

FrameTiming::Timing FrameTiming::timing() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timing;
}

FrameFormat FrameTiming::lastFormat() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFormat;
}

std::int32_t FrameTiming::lastModuleFrameCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastModuleFrameCount;
}

}  // namespace lxcam
