#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "FrameImage.h"
#include "ICameraCallback.h"

namespace lxcam {

// A host callback that copies each frame inside OnImageReady into a bounded queue for a
// consumer thread. The SDK's thread never waits for the consumer: when the queue is full the
// oldest frame goes and is counted as dropped. Buffers come back to a pool when the consumer
// lets go of a frame, so a steady stream allocates nothing per frame.
class FrameQueue : public ICameraCallback {
public:
    // A frame handed out; its buffer returns to the queue's pool when the last copy goes.
    using Frame = std::shared_ptr<FrameCopy>;

    struct Counts {
        std::int64_t received = 0;   // frames OnImageReady saw
        std::int64_t delivered = 0;  // frames pop handed out
        std::int64_t dropped = 0;    // frames pushed out of a full queue
    };

    explicit FrameQueue(std::size_t capacity);
    ~FrameQueue() override;

    void OnImageReady(ICameraObject* camera) override;

    Frame pop(std::chrono::nanoseconds wait);
    void clear();
    Counts counts() const;
    std::size_t capacity() const { return m_capacity; }

    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

private:
    struct Pool;
    Frame take();

    const std::size_t m_capacity;
    std::shared_ptr<Pool> m_pool;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Frame> m_frames;
    Counts m_counts;
};

}  // namespace lxcam
