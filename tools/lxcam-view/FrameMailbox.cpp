#include "FrameMailbox.h"

#include "contract/ICameraObject.h"
#include "host/CameraFrame.h"

namespace lxview {

namespace {

std::int64_t nowNs() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

std::chrono::steady_clock::time_point fromNs(std::int64_t ns) {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ns));
}

}  // namespace

// Runs on the SDK's frame thread while the pixel buffer is lent. A copy is made at most once
// per want(), i.e. at the display's pace; every other frame costs a clock read and two
// atomic stores.
void FrameMailbox::OnImageReady(ICameraObject* pCamera) {
    const std::int64_t now = nowNs();
    if (m_received.fetch_add(1, std::memory_order_relaxed) == 0)
        m_firstNs.store(now, std::memory_order_relaxed);
    m_lastNs.store(now, std::memory_order_relaxed);
    if (pCamera == nullptr || !m_wanted.load(std::memory_order_acquire))
        return;
    // Frames beyond the copy limit are counted but not shown.
    if (lxcam::copyableBytes(*pCamera) == 0) {
        m_unusable.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The display holds the lock only to swap the slot; should it hold it right now, this
    // frame goes uncopied rather than wait.
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    m_wanted.store(false, std::memory_order_relaxed);
    lxcam::copyFrame(*pCamera, m_slot);
    m_slot.index = m_received.load(std::memory_order_relaxed);
    m_full = true;
}

void FrameMailbox::want() {
    m_wanted.store(true, std::memory_order_release);
}

bool FrameMailbox::take(lxcam::FrameCopy& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_full)
        return false;
    std::swap(out, m_slot);
    m_full = false;
    return true;
}

std::chrono::steady_clock::time_point FrameMailbox::firstArrival() const {
    return fromNs(m_firstNs.load(std::memory_order_relaxed));
}

std::chrono::steady_clock::time_point FrameMailbox::lastArrival() const {
    return fromNs(m_lastNs.load(std::memory_order_relaxed));
}

}  // namespace lxview
