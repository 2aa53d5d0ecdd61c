#include "KeepLast.h"

#include "contract/ICameraObject.h"
#include "host/CameraFrame.h"

namespace lxcam {

// True for the frame limit's frame, the first frame, and a frame that comes at least the
// interval after the previous copy. The saved frame is then the limit's frame, or else one
// that arrived less than the interval before the run's last frame (frames that come that far
// apart or further are all copied, so then it is the last frame itself).
bool KeepLast::wantsCopy(std::int64_t index, Clock::time_point arrival) const {
    if (m_frameLimit > 0 && index == m_frameLimit)
        return true;
    return !m_haveLast || arrival - m_lastCopied >= m_interval;
}

// On the SDK's thread: at most one copy of the pixels, into the buffer of the copy before.
// A frame announced as None has no layout that a save could follow: it is not kept, and
// whether the last frame was one shows in the frame timing's last format.
void KeepLast::take(const ICameraObject& camera, std::int64_t index, Clock::time_point arrival) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!wantsCopy(index, arrival))
        return;
    m_haveLast = camera.m_ePixelFormat != None && copyFrame(camera, m_last);
    m_last.index = index;
    m_lastCopied = arrival;
}

bool KeepLast::takeLastFrame(FrameCopy& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_haveLast)
        return false;
    out = std::move(m_last);
    m_haveLast = false;
    return true;
}

}  // namespace lxcam
