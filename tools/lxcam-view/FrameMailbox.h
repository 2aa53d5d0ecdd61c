#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "FrameImage.h"
#include "ICameraCallback.h"

namespace lxview {

// The viewer's ICameraCallback. OnImageReady counts every frame and copies one only when the
// display has asked for the next (want()); then it posts a wake-up to the receiver and returns.
// It never waits for the display.
class FrameMailbox final : public ICameraCallback {
public:
    // receiver gets frameArrived(generation) queued on its own thread; generation tags the
    // camera session so that a wake-up of an earlier one can be told apart.
    FrameMailbox(QObject* receiver, std::uint64_t generation);

    void OnImageReady(ICameraObject* pCamera) override;

    void want();
    // Copies are at least this far apart (the display's refresh), whatever the camera's rate.
    void setMinCopyInterval(std::chrono::nanoseconds interval);
    // Moves the waiting frame into out (its old bytes come back for reuse); false if none.
    bool take(lxcam::FrameCopy& out);
    // No wake-up is posted from here on; waits for one being posted right now.
    void detach();

    std::int64_t received() const { return m_received.load(std::memory_order_relaxed); }
    std::int64_t tooLarge() const { return m_tooLarge.load(std::memory_order_relaxed); }
    std::uint64_t generation() const { return m_generation; }
    // Arrival times of the first and the latest frame (steady clock); equal before two frames.
    std::chrono::steady_clock::time_point firstArrival() const;
    std::chrono::steady_clock::time_point lastArrival() const;

    FrameMailbox(const FrameMailbox&) = delete;
    FrameMailbox& operator=(const FrameMailbox&) = delete;

private:
    const std::uint64_t m_generation;
    std::atomic<std::int64_t> m_received{0};
    std::atomic<std::int64_t> m_tooLarge{0};
    std::atomic<bool> m_wanted{true};
    std::atomic<std::int64_t> m_firstNs{0};
    std::atomic<std::int64_t> m_lastNs{0};
    std::atomic<std::int64_t> m_minCopyNs{0};
    std::optional<std::int64_t> m_lastCopyNs;  // frame thread only

    std::mutex m_mutex;
    QObject* m_receiver;  // null once detached
    bool m_full = false;
    lxcam::FrameCopy m_slot;
};

}  // namespace lxview
