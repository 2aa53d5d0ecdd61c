#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "host/FrameImage.h"

namespace lxcam {

// Frame buffers within a fixed number of bytes. Every buffer it made counts against the limit
// until it is freed, whether it holds a frame or waits for the next one, so the memory the
// pool holds never exceeds the limit. take() never waits: with no room it answers nothing, and
// so it does when the system has no memory for a new buffer (the frame is dropped, the run goes
// on).
class FramePool {
public:
    explicit FramePool(std::uint64_t limitBytes) : m_limit(limitBytes) {}

    std::optional<FrameCopy> take(std::uint64_t bytes);
    void give(FrameCopy&& buffer);

    std::uint64_t limit() const { return m_limit; }
    std::uint64_t inUse() const;      // bytes of the buffers handed out
    std::size_t freeBuffers() const;  // buffers made and given back, waiting for a frame

private:
    const std::uint64_t m_limit;
    mutable std::mutex m_mutex;
    std::vector<FrameCopy> m_free;
    std::uint64_t m_held = 0;   // capacity of every buffer made and not freed
    std::uint64_t m_inUse = 0;  // capacity of the buffers handed out
};

}  // namespace lxcam
