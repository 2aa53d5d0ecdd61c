#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

#include "FrameImage.h"
#include "contract/ICameraCallback.h"

namespace lxcam {

// A host callback that copies each frame inside OnImageReady into a queue bounded in frames
// and in bytes, for a consumer thread. The SDK's thread never waits for the consumer: when the
// queue is full the oldest frames go and are counted as dropped, and so is a frame whose copy
// cannot be had (larger than the byte bound, or no memory for it). Buffers come back to a pool
// when the consumer lets go of a frame, so a steady stream allocates nothing per frame.
class FrameQueue : public ICameraCallback {
public:
    // A frame handed out; its buffer returns to the queue's pool when the last copy goes.
    using Frame = std::shared_ptr<FrameCopy>;

    static constexpr std::uint64_t kNoByteBound = std::numeric_limits<std::uint64_t>::max();

    struct Counts {
        std::int64_t received = 0;   // frames OnImageReady saw
        std::int64_t delivered = 0;  // frames pop handed out
        std::int64_t dropped = 0;    // frames pushed out of a full queue, or never copied
    };

    explicit FrameQueue(std::size_t capacity, std::uint64_t byteCapacity = kNoByteBound);
    ~FrameQueue() override;

    void OnImageReady(ICameraObject* camera) override;

    Frame pop(std::chrono::nanoseconds wait);
    void clear();
    void close();
    bool closed() const;
    Counts counts() const;
    std::size_t capacity() const { return m_capacity; }
    std::uint64_t byteCapacity() const { return m_byteCapacity; }

    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

private:
    struct Pool;
    Frame take();
    Frame copyOf(const ICameraObject& camera);
    void push(Frame frame);

    const std::size_t m_capacity;
    const std::uint64_t m_byteCapacity;
    std::shared_ptr<Pool> m_pool;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Frame> m_frames;
    std::uint64_t m_bytes = 0;  // of the queued frames
    bool m_closed = false;
    Counts m_counts;
};

}  // namespace lxcam
