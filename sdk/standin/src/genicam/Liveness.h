#pragma once
// Whether a GenICam camera still answers. Aravis' own signal (control-lost) comes only after its
// heartbeat has retried for about 5 s, so a GigE Vision camera is also asked by the provider
// itself, a few times a second, with one GVCP register read of its own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace mvsim::genicam {

// The moment a camera was found lost (ms since the Unix epoch), 0 while it answers. The first
// mark counts; a lost session stays lost, even if the camera comes back.
class Loss {
public:
    void mark();
    int64_t at() const { return at_.load(std::memory_order_acquire); }
    bool lost() const { return at() != 0; }

private:
    std::atomic<int64_t> at_{0};
};

// While it exists, the camera at address is asked every probe interval until it stops
// answering, or answers that nobody holds its control any more (it dropped this session, or
// was restarted); loss is then marked. Ends without waiting for a probe under way.
class Watch {
public:
    Watch(uint32_t address, std::shared_ptr<Loss> loss);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    struct Entry;

private:
    std::shared_ptr<Entry> entry_;
};

// One probe now: true when the camera at address answers and is still controlled.
bool answers(uint32_t address);

// Runs job later on a worker that no caller waits for: what is left of a lost camera may take
// Aravis seconds of retries to let go of.
void abandon(std::function<void()> job);

}  // namespace mvsim::genicam
