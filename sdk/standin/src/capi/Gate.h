#pragma once
// The callback gate of one handle: the only way frames reach the host's callback.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "MvCameraControl.h"
#include "Provider.h"

namespace mvsim::capi {

class Gate {
public:
    void setCallback(MvImageCallback callback, void* user);
    uint64_t open();
    void close();
    void drain();
    void deliver(uint64_t acquisition, unsigned char* data, MvFrameOutInfo* info);
    // A callback of this gate runs now.
    bool busy() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_inFlight != 0;
    }
    // Callbacks that ran to their end through this gate.
    uint64_t delivered() const { return m_delivered.load(std::memory_order_relaxed); }

    // Poison mode, for every gate (see poisonMode).
    static void setPoison(bool enabled) { poisonMode.store(enabled); }

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    MvImageCallback m_callback = nullptr;
    void* m_user = nullptr;
    bool m_open = false;
    uint64_t m_acquisition = 0;  // counts opens: frames of an earlier acquisition are dropped
    uint32_t m_inFlight = 0;
    uint32_t m_draining = 0;
    std::atomic<uint64_t> m_delivered{0};
};

}  // namespace mvsim::capi
