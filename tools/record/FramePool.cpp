#include "FramePool.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace lxcam {

// A free buffer large enough is reused as it is; otherwise a new one is made if it fits under
// the limit, after freeing the free buffers that are too small when that makes the room.
std::optional<FrameCopy> FramePool::take(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto fits = std::find_if(m_free.begin(), m_free.end(), [bytes](const FrameCopy& b) {
        return b.bytes.capacity() >= bytes;
    });
    if (fits != m_free.end()) {
        FrameCopy buffer = std::move(*fits);
        m_free.erase(fits);
        m_inUse += buffer.bytes.capacity();
        return buffer;
    }
    while (m_held + bytes > m_limit && !m_free.empty()) {
        m_held -= m_free.back().bytes.capacity();
        m_free.pop_back();
    }
    if (m_held + bytes > m_limit)
        return std::nullopt;
    FrameCopy buffer;
    try {
        buffer.bytes.reserve(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // the system has no memory for it now: nothing made, nothing held
    }
    m_held += buffer.bytes.capacity();
    m_inUse += buffer.bytes.capacity();
    return buffer;
}

void FramePool::give(FrameCopy&& buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inUse -= buffer.bytes.capacity();
    m_free.push_back(std::move(buffer));
}

std::uint64_t FramePool::inUse() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inUse;
}

std::size_t FramePool::freeBuffers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free.size();
}

}  // namespace lxcam
