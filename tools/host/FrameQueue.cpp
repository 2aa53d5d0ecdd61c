#include "FrameQueue.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "CameraFrame.h"

namespace lxcam {

// Spare buffers, shared with the frames handed out so that a frame that outlives its queue
// still has somewhere to go (it is then freed). At most keep buffers of keepBytes in all are
// kept: a consumer that lets go of many frames at once does not leave them all lying here.
struct FrameQueue::Pool {
    Pool(std::size_t keepAtMost, std::uint64_t keepBytesAtMost)
        : keep(keepAtMost), keepBytes(keepBytesAtMost) {}

    std::mutex mutex;
    std::vector<std::unique_ptr<FrameCopy>> spare;
    std::uint64_t spareBytes = 0;  // the storage the spares hold
    const std::size_t keep;
    const std::uint64_t keepBytes;

    std::unique_ptr<FrameCopy> takeSpare() {
        std::lock_guard<std::mutex> lock(mutex);
        if (spare.empty())
            return nullptr;
        std::unique_ptr<FrameCopy> copy = std::move(spare.back());
        spare.pop_back();
        spareBytes -= copy->bytes.capacity();
        return copy;
    }

    // Called where a frame is let go of, so it never throws: a buffer that finds no room (or
    // no memory for its place in the list) is freed.
    void give(FrameCopy* copy) noexcept {
        std::unique_ptr<FrameCopy> owned(copy);
        const std::uint64_t bytes = owned->bytes.capacity();
        std::lock_guard<std::mutex> lock(mutex);
        if (spare.size() >= keep || spareBytes + bytes > keepBytes)
            return;
        try {
            spare.push_back(std::move(owned));
            spareBytes += bytes;
        } catch (const std::bad_alloc&) {
        }
    }
};

// capacity: frames held at most (at least one); byteCapacity: the bytes of their pixels held
// at most (at least one). The pool keeps buffers for the queue's frames, one being filled, and
// a few the consumer may hold, and no more bytes than the queue may hold.
FrameQueue::FrameQueue(std::size_t capacity, std::uint64_t byteCapacity)
    : m_capacity(capacity == 0 ? 1 : capacity),
      m_byteCapacity(byteCapacity == 0 ? 1 : byteCapacity),
      m_pool(std::make_shared<Pool>(m_capacity + 4, m_byteCapacity)) {}

FrameQueue::~FrameQueue() = default;

// A buffer from the pool (or a new one) as a frame that goes back to the pool when released.
FrameQueue::Frame FrameQueue::take() {
    std::unique_ptr<FrameCopy> copy = m_pool->takeSpare();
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

// The copy of the lent frame; null when it cannot be had: larger than the queue may hold, or
// no memory for it. Nothing is thrown onto the SDK's thread.
FrameQueue::Frame FrameQueue::copyOf(const ICameraObject& camera) {
    if (copyableBytes(camera) > m_byteCapacity)
        return nullptr;
    try {
        Frame frame = take();
        copyFrame(camera, *frame);
        return frame;
    } catch (const std::exception&) {  // bad_alloc, length_error
        return nullptr;
    }
}

// On the SDK's thread: copies the lent frame (outside the lock, so that a waiting consumer is
// not held up by the copy), then queues it. A frame the announcement does not describe is
// queued without pixels; its format still says what came. index counts from 1.
void FrameQueue::OnImageReady(ICameraObject* camera) {
    push(copyOf(*camera));
    m_ready.notify_one();
}

// Queues frame (null: counted as dropped), the oldest frames going until it fits in frames
// and bytes. A frame let go of here returns its buffer to the pool at once: the pool's lock
// is only ever taken inside the queue's, never the other way round.
void FrameQueue::push(Frame frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::int64_t index = ++m_counts.received;
    if (!frame) {
        ++m_counts.dropped;
        return;
    }
    frame->index = index;
    const std::uint64_t size = frame->bytes.size();
    while (!m_frames.empty() &&
           (m_frames.size() >= m_capacity || m_bytes + size > m_byteCapacity)) {
        m_bytes -= m_frames.front()->bytes.size();
        m_frames.pop_front();
        ++m_counts.dropped;
    }
    try {
        m_frames.push_back(std::move(frame));
        m_bytes += size;
    } catch (const std::bad_alloc&) {
        ++m_counts.dropped;
    }
}

// The oldest queued frame, waiting up to wait for one; null when none came, and at once
// (whatever is queued) once the queue is closed.
FrameQueue::Frame FrameQueue::pop(std::chrono::nanoseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait_for(lock, wait, [this] { return m_closed || !m_frames.empty(); });
    if (m_closed || m_frames.empty())
        return nullptr;
    Frame frame = std::move(m_frames.front());
    m_frames.pop_front();
    m_bytes -= frame->bytes.size();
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
        m_bytes = 0;
        m_counts.dropped += static_cast<std::int64_t>(old.size());
    }
}

// Wakes every waiting pop at once, and makes every later one return null without waiting:
// for a consumer whose camera was closed under it.
void FrameQueue::close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}

bool FrameQueue::closed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

FrameQueue::Counts FrameQueue::counts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

}  // namespace lxcam
