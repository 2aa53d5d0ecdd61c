#include "FrameRecorder.h"

#include <algorithm>
#include "CameraFrame.h"
#include "ICameraObject.h"

namespace lxcam {

namespace {

// Enough for a typical run without regrowth on the SDK's thread; longer runs grow the
// vector up to kMaxStoredIntervals.
constexpr std::size_t kInitialIntervals = 4096;

}  // namespace

FrameRecorder::FrameRecorder(const Config& config) : m_config(config) {
    std::size_t reserve = kInitialIntervals;
    if (config.frameLimit > 0)
        reserve = static_cast<std::size_t>(
            std::min<std::int64_t>(config.frameLimit, static_cast<std::int64_t>(reserve)));
    m_timing.intervalsNs.reserve(reserve);
}

// True for the frame limit's frame, the first frame, and a frame that comes at least
// lastCopyInterval after the previous copy. The saved frame is then the limit's frame, or else
// one that arrived less than lastCopyInterval before the run's last frame (frames that come
// that far apart or further are all copied, so then it is the last frame itself).
bool FrameRecorder::wantsLastCopy(std::int64_t index, Clock::time_point now) const {
    if (m_config.frameLimit > 0 && index == m_config.frameLimit)
        return true;
    return !m_haveLast || now - m_lastCopied >= m_config.lastCopyInterval;
}

// Runs on the SDK's thread, inside the SDK's frame call: the lock is held only for a few
// stores and, when a save wants them, one copy of the pixels.
void FrameRecorder::OnImageReady(ICameraObject* pCamera) {
    const Clock::time_point now = m_config.now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_config.frameLimit > 0 && m_timing.frames >= m_config.frameLimit)
            return;  // frames that arrive while the loop stops the camera

        if (m_timing.frames == 0) {
            m_timing.firstFrame = now;
        } else {
            const std::int64_t interval =
                std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_timing.lastFrame)
                    .count();
            if (m_timing.frames == 1 || interval < m_timing.minIntervalNs)
                m_timing.minIntervalNs = interval;
            if (m_timing.frames == 1 || interval > m_timing.maxIntervalNs)
                m_timing.maxIntervalNs = interval;
            if (m_timing.intervalsNs.size() < kMaxStoredIntervals)
                m_timing.intervalsNs.push_back(interval);
            m_timing.histogram.add(interval);
        }
        m_timing.lastFrame = now;
        const std::int64_t index = ++m_timing.frames;

        if (pCamera) {
            m_lastFormat = announcedFormat(*pCamera);
            m_lastModuleFrameCount = pCamera->m_nFrameCount;

            // A frame announced as None has no layout that a save could follow; whether the
            // last frame was one shows in lastFormat().
            const bool unformatted = pCamera->m_ePixelFormat == None;
            // Which frame is the last one shows only when the run ends, unless it ends at
            // the frame limit. Copying every frame would hold the SDK's thread for a full copy
            // per frame, so only the limit's frame and a bounded rate of others are copied;
            // the buffer is reused.
            if (m_config.keepLast && wantsLastCopy(index, now)) {
                m_haveLast = !unformatted && copyFrame(*pCamera, m_last);
                m_last.index = index;
                m_lastCopied = now;
            }
            const bool saveWanted = m_config.saveEvery > 0 && index % m_config.saveEvery == 0;
            // Under the lock, so that a frame counted is a frame offered once the loop sees
            // it: the grab may end at this very frame.
            if (saveWanted && unformatted && !(m_config.sink && m_config.sinkTakesUnformatted))
                ++m_savesWithoutFormat;
            else if (saveWanted && m_config.sink)
                m_config.sink->offer(*pCamera, index, now);
        }
    }
    m_frameArrived.notify_all();
}

FrameRecorder::Progress FrameRecorder::waitForFrames(std::int64_t seenFrames,
                                                     Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_frameArrived.wait_until(lock, deadline, [&] { return m_timing.frames > seenFrames; });
    return {m_timing.frames, m_timing.lastFrame,
            m_config.frameLimit > 0 && m_timing.frames >= m_config.frameLimit};
}

FrameRecorder::Progress FrameRecorder::progress() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_timing.frames, m_timing.lastFrame,
            m_config.frameLimit > 0 && m_timing.frames >= m_config.frameLimit};
}

std::int64_t FrameRecorder::savesWithoutFormat() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_savesWithoutFormat;
}

FrameRecorder::Timing FrameRecorder::timing() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timing;
}

FrameFormat FrameRecorder::lastFormat() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFormat;
}

std::int32_t FrameRecorder::lastModuleFrameCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastModuleFrameCount;
}

bool FrameRecorder::takeLastFrame(FrameCopy& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_haveLast)
        return false;
    out = std::move(m_last);
    m_haveLast = false;
    return true;
}

}  // namespace lxcam
