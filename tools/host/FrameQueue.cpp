#include "FrameQueue.h"

#include <utility>
#include <vector>

#include "CameraFrame.h"

namespace lxcam {

// Spare buffers, shared with the frames handed out so that a frame that outlives its queue
// still has somewhere to go (it is then freed).
struct FrameQueue::Pool {
    explicit Pool(std::size_t keepAtMost) : keep(keepAtMost) {}

    std::mutex mutex;
    std::vector<std::unique_ptr<FrameCopy>> spare;
    const std::size_t keep;  // spares beyond this many are freed

    void give(FrameCopy* copy) {
        std::unique_ptr<FrameCopy> owned(copy);
        std::lock_guard<std::mutex> lock(mutex);
        if (spare.size() < keep)
            spare.push_back(std::move(owned));
    }
};

// capacity: frames held at most (at least one). The pool keeps buffers for the queue's frames,
// one being filled, and a few the consumer may hold.
FrameQueue::FrameQueue(std::size_t capacity)
    : m_capacity(capacity == 0 ? 1 : capacity), m_pool(std::make_shared<Pool>(m_capacity + 4)) {}

FrameQueue::~FrameQueue() = default;

// A buffer from the pool (or a new one) as a frame that goes back to the pool when released.
FrameQueue::Frame FrameQueue::take() {
    std::unique_ptr<FrameCopy> copy;
    {
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        if (!m_pool->spare.empty()) {
            copy = std::move(m_pool->spare.back());
            m_pool->spare.pop_back();
        }
    }
    if (!copy)
        copy = std::make_unique<FrameCopy>();
    std::weak_ptr<Pool> pool = m_pool;
    return Frame(copy.release(), [pool](FrameCopy* released) {
        if (const std::shared_ptr<Pool> owner = pool.lock())
            owner->give(released);
        else
            delete released;
    });
}

// On the SDK's thread: copies the lent frame (outside the lock, so that a waiting consumer is
// not held up by the copy), then queues it. A frame the announcement does not describe is
// queued without pixels; its format still says what came. index counts from 1.
void FrameQueue::OnImageReady(ICameraObject* camera) {
    Frame frame = take();
    copyFrame(*camera, *frame);
    Frame oldest;  // released after the lock, as its release takes the pool's lock
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        frame->index = ++m_counts.received;
        if (m_frames.size() >= m_capacity) {
            oldest = std::move(m_frames.front());
            m_frames.pop_front();
            ++m_counts.dropped;
        }
        m_frames.push_back(std::move(frame));
    }
    m_ready.notify_one();
}

// The oldest queued frame, waiting up to wait for one; null when none came.
FrameQueue::Frame FrameQueue::pop(std::chrono::nanoseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ready.wait_for(lock, wait, [this] { return !m_frames.empty(); }))
        return nullptr;
    Frame frame = std::move(m_frames.front());
    m_frames.pop_front();
    ++m_counts.delivered;
    return frame;
}

// Drops the queued frames, counting them as dropped: received is always delivered plus
// dropped plus what is queued.
void FrameQueue::clear() {
    std::deque<Frame> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old.swap(m_frames);
        m_counts.dropped += static_cast<std::int64_t>(old.size());
    }
}

FrameQueue::Counts FrameQueue::counts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

}  // namespace lxcam
