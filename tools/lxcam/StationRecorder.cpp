#include "StationRecorder.h"

#include "ICameraObject.h"

namespace lxcam {

void StationSignal::notify() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_frames;
    }
    m_arrived.notify_all();
}

std::int64_t StationSignal::waitForMore(std::int64_t seen, Clock::time_point deadline) {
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

// On the SDK's thread, inside its frame call: nothing here takes memory beyond the matcher's
// few bounded lists (StationMatcher::add).
void StationRecorder::OnImageReady(ICameraObject* pCamera) {
    if (m_matcher != nullptr) {
        const Clock::time_point now = Clock::now();
        StationAnswer answer;
        answer.arrivalNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        if (m_readsStamps && pCamera != nullptr)
            answer.trigger = triggerStamp(*pCamera);
        m_matcher->add(m_camera, answer);
    }
    m_frames.OnImageReady(pCamera);
    m_signal.notify();
}

}  // namespace lxcam
