/*
 * Turns each camera callback into a stored snapshot that a test can wait for, count or copy out,
 * with one mutex guarding the list and the closed flag.
 */
#include "Sim.h"

namespace lxtest {

void FrameRecorder::OnImageReady(ICameraObject* camera) {
    // The data field stays a bare pointer, so the stamp is read here, during the callback, and not
    // later through it.
    FrameSeen seen{camera,
                   camera->m_nFrameCount,
                   camera->m_nWidth,
                   camera->m_nHeight,
                   camera->m_nBitsPerPixel,
                   camera->m_ePixelFormat,
                   camera->m_pImageData,
                   frameStamp(camera->m_pImageData, static_cast<std::uint32_t>(camera->m_nWidth),
                              static_cast<std::uint32_t>(camera->m_nBitsPerPixel / 8))};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Flag and list are handled under one lock, so a frame counts here only if setClosed(true)
        // took the lock before it.
        if (m_closed)
            ++m_whileClosed;
        m_frames.push_back(seen);
    }
    m_arrived.notify_all();
}

bool FrameRecorder::waitFor(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_frames.size() >= n; });
}

std::vector<FrameSeen> FrameRecorder::frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::size_t FrameRecorder::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

void FrameRecorder::setClosed(bool closed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = closed;
}

std::size_t FrameRecorder::framesWhileClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_whileClosed;
}

}  // namespace lxtest
