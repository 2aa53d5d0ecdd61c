#pragma once
// The acquisition of one session of a simulated camera, as a model without threads: which
// triggers the sensor takes, until when it is busy, when each frame is read out (the device
// timestamp it carries), its frame number, and the faults scripted on the camera. The stream
// adapter (SimStream) asks next() what to do and waits or delivers; tests drive the clock.
// Everything but lostAtMs() is used with the camera's lock held.

#include <atomic>
#include <cstdint>
#include <deque>

#include "CameraModel.h"
#include "Clock.h"
#include "MvSimControl.h"

namespace mvsim::sim {

class StreamModel {
public:
    StreamModel(CameraModel& camera, const Clock& clock);

    void start();  // frame numbers from 1 again
    void stop();   // pending triggers dropped
    bool streaming() const { return m_streaming; }
    // A trigger setting changed: pending triggers are not kept.
    void triggerSettingsChanged();

    enum class TriggerOutcome { Ignored, Missed, Taken };
    // pulse: the number of a line's pulse (source line 0). Software triggers are numbered by
    // the session itself, from 1 at each start; both numbers count missed triggers too.
    TriggerOutcome trigger(uint32_t source, uint64_t pulse = 0);

    // What the stream does next, at the clock's present.
    struct Step {
        enum class Kind {
            Idle,     // wait until woken (not streaming, lost, no trigger pending)
            Wait,     // wait until at, then ask again
            Deliver,  // frame number, read out at `at` (its device timestamp)
            Drop,     // frame number stayed incomplete (a scripted fault): not delivered
        } kind;
        TimePoint at{};
        uint32_t number = 0;
        uint32_t trigger = 0;  // the number of the trigger it answers (low 32 bits); 0 free run
    };
    Step next();
    // What next() would answer Idle to now: nothing is to be read out until a trigger is taken
    // or the stream starts.
    bool idle() const;

    // The session is lost from the first vanishing of its camera on, even once it returns.
    // atMs: when, in ms since the Unix epoch. lostAtMs() may be read without the lock.
    void lose(int64_t atMs);
    int64_t lostAtMs() const { return m_lostAtMs.load(); }
    const MvSimStreamStats& stats() const { return m_stats; }

private:
    Step frame(TimePoint readOut, uint32_t trigger);

    CameraModel& m_camera;
    const Clock& m_clock;
    Duration m_ratePeriod{};  // of the configured frame rate; zero: as fast as possible
    bool m_streaming = false;
    // The triggers taken and not yet answered: the number of each and, on a timed camera, when
    // its frame is read out; and until when the sensor is busy with the last one taken.
    struct Pending {
        TimePoint ready;
        uint32_t trigger;
    };
    std::deque<Pending> m_pending;
    TimePoint m_busyUntil{};
    uint64_t m_softwareTriggers = 0;
    // Free run: when the next frame is read out. At first and after a pause (Idle) it is set
    // anew at the next look, one exposure and readout on.
    TimePoint m_due{};
    bool m_dueAfterPause = true;
    uint32_t m_frameNumber = 0;
    MvSimStreamStats m_stats{};
    std::atomic<int64_t> m_lostAtMs{0};
};

}  // namespace mvsim::sim
