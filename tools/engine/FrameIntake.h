#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "FrameConsumer.h"
#include "contract/ICameraCallback.h"

namespace lxcam {

class StationMatcher;

// What wakes a grab's loop: a frame from any of its cameras.
class FrameSignal {
public:
    void notify();
    // Waits until more than seen frames arrived in all, or the deadline passes; answers the
    // count.
    std::int64_t waitForMore(std::int64_t seen, Clock::time_point deadline);

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::int64_t m_frames = 0;
};

// One camera's ICameraCallback. OnImageReady runs on the SDK's thread while the SDK's buffer is
// lent: it notes when the frame arrived, counts it up to the frame limit, hands it to each of
// the camera's consumers (which copy what they keep) and, in a station, its trigger to the
// matcher, and wakes the loop. Everything else happens on the host's own thread.
class FrameIntake final : public ICameraCallback {
public:
    struct Config {
        std::int64_t frameLimit = 0;  // frames to accept; 0 = no limit
        // The arrival time of a frame; tests put a clock of their own here.
        Clock::time_point (*now)() = [] { return Clock::now(); };
    };

    // What the loop needs to decide its next step.
    struct Progress {
        std::int64_t frames = 0;
        Clock::time_point lastFrame{};
        bool limitReached = false;
    };

    explicit FrameIntake(const Config& config, FrameSignal* signal = nullptr)
        : m_config(config), m_signal(signal) {}

    // Set before the camera starts: the parts that take its frames, in the order given.
    void add(FrameConsumer& consumer) { m_consumers.push_back(&consumer); }
    // Set before the camera starts: the matcher that takes its frames as the camera-th (none
    // where there are no sets), and whether its frames carry trigger stamps.
    void matchInto(StationMatcher& matcher, std::size_t camera, bool readsStamps);

    void OnImageReady(ICameraObject* pCamera) override;

    Progress progress() const;
    // Whether one of its consumers cannot go on.
    bool failed() const;

    FrameIntake(const FrameIntake&) = delete;
    FrameIntake& operator=(const FrameIntake&) = delete;

private:
    void match(const ICameraObject* camera, Clock::time_point arrival);

    const Config m_config;
    FrameSignal* const m_signal;
    std::vector<FrameConsumer*> m_consumers;
    StationMatcher* m_matcher = nullptr;
    std::size_t m_camera = 0;
    bool m_readsStamps = false;
    mutable std::mutex m_mutex;
    Progress m_progress;
};

// The trigger number a simulated camera stamps into a triggered frame, if the frame has one.
std::optional<std::uint32_t> triggerStamp(const ICameraObject& camera);

}  // namespace lxcam
