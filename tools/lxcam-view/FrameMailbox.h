#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "contract/ICameraCallback.h"
#include "host/FrameImage.h"

namespace lxview {

// The viewer's ICameraCallback. OnImageReady counts every frame and copies one only when the
// display has asked for the next (want()), then returns: it never waits for the display and
// never calls into the GUI. The display collects the copy on its own clock (take()).
class FrameMailbox final : public ICameraCallback {
public:
    FrameMailbox() = default;

    void OnImageReady(ICameraObject* pCamera) override;

    void want();
    // Moves the waiting frame into out (its old bytes come back for reuse); false if none.
    bool take(lxcam::FrameCopy& out);

    std::int64_t received() const { return m_received.load(std::memory_order_relaxed); }
    std::int64_t unusable() const { return m_unusable.load(std::memory_order_relaxed); }
    // Arrival times of the first and the latest frame (steady clock).
    std::chrono::steady_clock::time_point firstArrival() const;
    std::chrono::steady_clock::time_point lastArrival() const;

    FrameMailbox(const FrameMailbox&) = delete;
    FrameMailbox& operator=(const FrameMailbox&) = delete;

private:
    std::atomic<std::int64_t> m_received{0};
    std::atomic<std::int64_t> m_unusable{0};
    std::atomic<bool> m_wanted{true};
    std::atomic<std::int64_t> m_firstNs{0};
    std::atomic<std::int64_t> m_lastNs{0};

    std::mutex m_mutex;
    bool m_full = false;
    lxcam::FrameCopy m_slot;
};

}  // namespace lxview
