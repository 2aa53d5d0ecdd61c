#include "Gate.h"

#include <cstring>

#include "Counters.h"

namespace mvsim::capi {

namespace {

// The gates whose callback runs on this thread right now, innermost first. A callback may call
// back into the stand-in, so one thread can be inside several.
struct ActiveCallback {
    const Gate* gate;
    const ActiveCallback* outer;
};
thread_local const ActiveCallback* t_active = nullptr;

uint32_t runningHereFor(const Gate* gate) {
    uint32_t n = 0;
    for (const ActiveCallback* a = t_active; a != nullptr; a = a->outer) {
        if (a->gate == gate)
            ++n;
    }
    return n;
}

}  // namespace

void Gate::setCallback(MvImageCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_callback = callback;
    m_user = user;
}

// Answers the acquisition that the frames of this start must name.
uint64_t Gate::open() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = true;
    return ++m_acquisition;
}

// No callback starts once this returns.
void Gate::close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = false;
}

// Waits until no callback of this gate runs on any other thread. Callbacks running on the calling
// thread (it is inside one of them) are not waited for: that would never end, and they are the
// caller's own, finishing once it returns.
void Gate::drain() {
    const uint32_t own = runningHereFor(this);
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_draining;
    m_idle.wait(lock, [&] { return m_inFlight <= own; });
    --m_draining;
}

// A frame from the provider's stream: passed to the callback if the gate is open for the
// acquisition it belongs to, otherwise dropped (a frame made before a stop can reach the gate
// after the next start). Must not be called while holding a lock the callback might need. In poison
// mode the buffer (nFrameLen bytes) is overwritten with 0xA5 bytes as soon as the callback returns.
void Gate::deliver(uint64_t acquisition, unsigned char* data, MvFrameOutInfo* info) {
    FrameTotals& totals = counters().frames.mine();
    MvImageCallback callback;
    void* user;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_open || acquisition != m_acquisition || m_callback == nullptr) {
            totals.framesDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        ++m_inFlight;
        callback = m_callback;
        user = m_user;
    }
    const uint32_t length = info->nFrameLen;  // before the host can scribble on it
    totals.callbacksRunning.fetch_add(1, std::memory_order_relaxed);
    const ActiveCallback here{this, t_active};
    t_active = &here;
    callback(data, info, user);
    t_active = here.outer;
    // Poisoned before the callback counts as finished, so once MV_CC_StopGrabbing has returned
    // every buffer the host saw holds 0xA5 bytes.
    if (poisonEnabled())
        std::memset(data, 0xA5, length);
    totals.framesDelivered.fetch_add(1, std::memory_order_relaxed);
    m_delivered.fetch_add(1, std::memory_order_relaxed);
    // Last, and a release: whoever then reads no callback running (MvSim_GetStreamIdle, whose
    // load acquires) sees this frame counted and all the callback did, and may free what it used.
    totals.callbacksRunning.fetch_sub(1, std::memory_order_release);

    std::lock_guard<std::mutex> lock(m_lock);
    --m_inFlight;
    if (m_draining != 0)
        m_idle.notify_all();
}

}  // namespace mvsim::capi
