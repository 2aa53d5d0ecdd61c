#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "FrameRecorder.h"
#include "ICameraCallback.h"
#include "StationMatcher.h"

namespace lxcam {

// What wakes a station's loop: a frame from any of its cameras.
class StationSignal {
public:
    void notify();
    // Waits until more than seen frames arrived in all, or the deadline passes; answers the
    // count.
    std::int64_t waitForMore(std::int64_t seen, Clock::time_point deadline);

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::int64_t m_frames = 0;
};

// One camera's ICameraCallback in a station: it notes when each frame arrived and, for a
// simulated camera, the trigger number of its stamp, and hands that to the station's matcher;
// then it hands the frame to the camera's FrameRecorder, which makes the camera's own summary.
class StationRecorder final : public ICameraCallback {
public:
    StationRecorder(FrameRecorder& frames, StationSignal& signal)
        : m_frames(frames), m_signal(signal) {}

    // Set before the camera starts: whether its frames carry stamps, and the matcher that
    // takes its frames as the camera-th (none in free run, where there are no sets).
    void readStamps(bool reads) { m_readsStamps = reads; }
    void matchInto(StationMatcher& matcher, std::size_t camera) {
        m_matcher = &matcher;
        m_camera = camera;
    }
    void OnImageReady(ICameraObject* pCamera) override;

private:
    FrameRecorder& m_frames;
    bool m_readsStamps = false;
    StationSignal& m_signal;
    StationMatcher* m_matcher = nullptr;
    std::size_t m_camera = 0;
};

std::optional<std::uint32_t> triggerStamp(const ICameraObject& camera);

}  // namespace lxcam
