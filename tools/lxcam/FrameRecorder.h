#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "CameraVocabulary.h"
#include "FrameImage.h"
#include "ICameraCallback.h"
#include "IntervalHistogram.h"
#include "LentFrameTaker.h"

namespace lxcam {

using Clock = std::chrono::steady_clock;

// Seconds (a --seconds or the period of a --trigger-rate) as the clock's own duration.
inline Clock::duration durationOf(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The tool's ICameraCallback. OnImageReady runs on the SDK's thread while the SDK's buffer is
// lent: it records the arrival time and the frame fields, copies pixels only when a save
// wants them (the frames to record go to the sink, which copies them), and wakes the grab loop.
// Everything else happens on the tool's own thread.
class FrameRecorder final : public ICameraCallback {
public:
    struct Config {
        std::int64_t frameLimit = 0;  // frames to accept; 0 = no limit
        bool keepLast = false;        // keep a copy of the frame that --save writes
        std::int64_t saveEvery = 0;   // offer every K-th frame to the sink; 0 = none
        // For keepLast: besides the frameLimit-th frame, the first frame and then the first
        // to arrive at least this long after the previous copy are copied, so a run that ends
        // early still has a recent frame while the copies stay few.
        Clock::duration lastCopyInterval = std::chrono::milliseconds(100);
        // The arrival time of a frame; tests put a clock of their own here.
        Clock::time_point (*now)() = [] { return Clock::now(); };
        // What keeps the frames saveEvery picks (a recording); it copies them inside
        // OnImageReady. Frames announced as None are offered only when it takes them.
        LentFrameTaker* sink = nullptr;
        bool sinkTakesUnformatted = false;
    };

    // What the loop needs to decide its next step.
    struct Progress {
        std::int64_t frames = 0;
        Clock::time_point lastFrame{};
        bool limitReached = false;
    };

    // Interval figures in bounded memory: every interval updates min, max and the histogram;
    // the first kMaxStoredIntervals are also kept as they are, for an exact median of a run
    // that short.
    struct Timing {
        std::int64_t frames = 0;
        Clock::time_point firstFrame{};
        Clock::time_point lastFrame{};
        std::vector<std::int64_t> intervalsNs;  // stored intervals, in arrival order
        IntervalHistogram histogram;            // every interval
        std::int64_t minIntervalNs = 0;
        std::int64_t maxIntervalNs = 0;
    };

    static constexpr std::size_t kMaxStoredIntervals = std::size_t{1} << 16;
    explicit FrameRecorder(const Config& config);

    void OnImageReady(ICameraObject* pCamera) override;

    // Waits until more than seenFrames frames were accepted or the deadline passes.
    Progress waitForFrames(std::int64_t seenFrames, Clock::time_point deadline);
    Progress progress() const;

    // Frames a save wanted that were announced as None: no layout to write them by.
    std::int64_t savesWithoutFormat() const;

    // Read once the camera has stopped.
    Timing timing() const;
    FrameFormat lastFormat() const;
    std::int32_t lastModuleFrameCount() const;
    bool takeLastFrame(FrameCopy& out);

    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

private:
    bool wantsLastCopy(std::int64_t index, Clock::time_point now) const;

    const Config m_config;
    mutable std::mutex m_mutex;
    std::condition_variable m_frameArrived;

    Timing m_timing;
    FrameFormat m_lastFormat;
    std::int32_t m_lastModuleFrameCount = 0;

    bool m_haveLast = false;
    FrameCopy m_last;
    Clock::time_point m_lastCopied{};
    std::int64_t m_savesWithoutFormat = 0;
};

}  // namespace lxcam
