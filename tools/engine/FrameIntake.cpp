#include "FrameIntake.h"

#include "StationMatcher.h"
#include "contract/ICameraObject.h"

namespace lxcam {

void FrameSignal::notify() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_frames;
    }
    m_arrived.notify_all();
}

std::int64_t FrameSignal::waitForMore(std::int64_t seen, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_arrived.wait_until(lock, deadline, [&] { return m_frames > seen; });
    return m_frames;
}

// The trigger number a simulated camera writes into pixels 32 .. 63 of row 0, the most
// significant bit first, a pixel whose first byte is 0xFF a 1 and 0x00 a 0. Answers none for a
// frame too narrow, of less than a byte per pixel, or whose pixels there are no stamp (a
// free-running frame has the pattern there).
std::optional<std::uint32_t> triggerStamp(const ICameraObject& camera) {
    const int bytesPerPixel = camera.m_nBitsPerPixel / 8;
    if (camera.m_pImageData == nullptr || bytesPerPixel < 1 || camera.m_nWidth < 64)
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned char first = camera.m_pImageData[(32 + i) * bytesPerPixel];
        if (first != 0xFF && first != 0x00)
            return std::nullopt;
        value = (value << 1) | (first == 0xFF ? 1u : 0u);
    }
    return value;
}

void FrameIntake::matchInto(StationMatcher& matcher, std::size_t camera, bool readsStamps) {
    m_matcher = &matcher;
    m_camera = camera;
    m_readsStamps = readsStamps;
}

// Nothing here takes memory beyond the matcher's few bounded lists (StationMatcher::add).
void FrameIntake::match(const ICameraObject* camera, Clock::time_point arrival) {
    StationAnswer answer;
    answer.arrivalNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(arrival.time_since_epoch()).count();
    if (m_readsStamps && camera != nullptr)
        answer.trigger = triggerStamp(*camera);
    m_matcher->add(m_camera, answer);
}

// Runs on the SDK's thread, inside the SDK's frame call: the lock is held for a few stores and
// what the consumers do (at most a copy each), so that a frame counted is a frame every
// consumer has taken once the loop sees it.
void FrameIntake::OnImageReady(ICameraObject* pCamera) {
    const Clock::time_point now = m_config.now();
    if (m_matcher != nullptr)
        match(pCamera, now);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_config.frameLimit > 0 && m_progress.frames >= m_config.frameLimit)
            return;  // frames that arrive while the loop stops the camera
        const std::int64_t index = m_progress.frames + 1;
        if (pCamera != nullptr) {
            for (FrameConsumer* consumer : m_consumers) consumer->take(*pCamera, index, now);
        }
        m_progress.frames = index;
        m_progress.lastFrame = now;
        m_progress.limitReached = m_config.frameLimit > 0 && index >= m_config.frameLimit;
    }
    if (m_signal != nullptr)
        m_signal->notify();
}

FrameIntake::Progress FrameIntake::progress() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}

bool FrameIntake::failed() const {
    for (const FrameConsumer* consumer : m_consumers) {
        if (consumer->failed())
            return true;
    }
    return false;
}

}  // namespace lxcam
