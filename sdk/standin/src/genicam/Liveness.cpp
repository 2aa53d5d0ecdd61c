#include "Liveness.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Gvcp.h"
#include "Provider.h"

namespace mvsim::genicam {

namespace {
// With readRegister's three tries of 200 ms, a camera that stops answering is marked lost at
// most about 0.85 s after its last answer.
constexpr std::chrono::milliseconds kProbeInterval{250};
}  // namespace

void Loss::mark() {
    int64_t expected = 0;
    at_.compare_exchange_strong(expected, DeviceStatus::nowMs(), std::memory_order_acq_rel);
}

bool answers(uint32_t address) {
    uint32_t privilege = 0;
    return readRegister(address, kControlPrivilegeRegister, privilege) && (privilege & 0x3u) != 0;
}

struct Watchdog::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
};

// The thread owns what it uses, so that the session need not wait for a probe to end.
Watchdog::Watchdog(uint32_t address, std::shared_ptr<Loss> loss)
    : shared_(std::make_shared<Shared>()) {
    std::thread([shared = shared_, loss = std::move(loss), address] {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(shared->mutex);
                if (shared->wake.wait_for(lock, kProbeInterval, [&] { return shared->stop; }))
                    return;
            }
            if (!answers(address)) {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (!shared->stop)
                    loss->mark();
                return;
            }
        }
    }).detach();
}

Watchdog::~Watchdog() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
    shared_->wake.notify_all();
}

void abandon(std::function<void()> job) {
    std::thread(std::move(job)).detach();
}

}  // namespace mvsim::genicam
