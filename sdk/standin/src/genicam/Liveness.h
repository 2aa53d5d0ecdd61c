#pragma once
// Whether a GenICam camera still answers. Aravis' own signal (control-lost) comes only after its
// heartbeat has retried for about 5 s, so a GigE Vision camera is also asked by the provider
// itself, a few times a second, with one GVCP register read of its own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace mvsim::genicam {

// The moment a camera was found lost (ms since the Unix epoch), 0 while it answers. The first
// mark counts; a lost session stays lost, even if the camera comes back.
// A caller may wait for something else or the loss, whichever comes first (awaitUnlessLost).
class Loss {
public:
    void mark();
    int64_t at() const { return m_at.load(std::memory_order_acquire); }
    bool lost() const { return at() != 0; }

    // Blocks until ready() holds or the loss is marked; true when ready() held. ready() is read
    // under the loss's lock, so what it reads is changed only through settle().
    template <class Ready>
    bool awaitUnlessLost(Ready ready) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return ready() || lost(); });
        return ready();
    }
    template <class Update>
    void settle(Update update) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            update();
        }
        m_changed.notify_all();
    }

    // Called by the stream thread for every complete frame, with the host's wall-clock time
    // (us since the Unix epoch) when its first packet came: the camera was alive then, so the
    // watchdog need not ask it meanwhile.
    void frameArrived(int64_t atUs) {
        m_lastFrameUs.store(atUs, std::memory_order_relaxed);
        m_frames.fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t framesArrived() const { return m_frames.load(std::memory_order_relaxed); }
    int64_t lastFrameUs() const { return m_lastFrameUs.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_at{0};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<int64_t> m_lastFrameUs{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// While it exists, the camera at address is asked every probe interval until it stops
// answering, or answers that nobody holds its control any more (it dropped this session, or
// was restarted); loss is then marked. The question is skipped while complete frames keep
// arriving. Ends without waiting for a probe under way.
class Watch {
public:
    Watch(uint32_t address, std::shared_ptr<Loss> loss);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    struct Entry;

private:
    std::shared_ptr<Entry> m_entry;
};

// One probe now: true when the camera at address answers and is still controlled.
bool answers(uint32_t address);

// Runs job later on a worker that no caller waits for: what is left of a lost camera may take
// Aravis seconds of retries to let go of.
void releaseUnwaited(std::function<void()> job);

}  // namespace mvsim::genicam
