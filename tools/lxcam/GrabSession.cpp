#include "GrabSession.h"

#include <algorithm>

#include "Progress.h"

namespace lxcam {

namespace {

// The loop looks at signals and redraws progress at least this often.
constexpr std::chrono::milliseconds kTick{100};

// One grab loop's clocks and counts, a turn at a time.
class GrabLoop {
public:
    GrabLoop(FrameRecorder& recorder, const LoopPlan& plan)
        : m_recorder(recorder),
          m_plan(plan),
          m_start(Clock::now()),
          m_deadline(plan.seconds ? m_start + durationOf(*plan.seconds) : Clock::time_point::max()),
          m_timeout(std::chrono::milliseconds(plan.timeoutMs)),
          m_fires(static_cast<bool>(plan.fire)),
          m_period(plan.rateHz ? durationOf(1.0 / *plan.rateHz) : Clock::duration::zero()),
          m_countsIncomplete(m_fires && static_cast<bool>(plan.incomplete)),
          m_incompleteBefore(m_countsIncomplete ? plan.incomplete() : 0),
          m_lastActivity(m_start),
          m_nextTrigger(m_start),
          m_now(m_start) {}

    // One turn: takes in what arrived, shows progress, and either names the reason to stop or
    // fires what is due and waits for the next frame or the next thing to do.
    std::optional<StopReason> turn(ProgressLine& progress, const std::function<bool()>& writeSaves,
                                   const std::function<bool()>& interrupted) {
        m_now = Clock::now();
        const FrameRecorder::Progress p = m_recorder.progress();
        takeAnswers(p);
        progress.update(m_seen, elapsedSeconds(),
                        m_fires ? std::optional<std::int64_t>(m_triggers) : std::nullopt);
        if (!writeSaves())
            return StopReason::Output;
        if (interrupted())
            return StopReason::Interrupted;
        // Before the frame limit and the clock: a loss is news even on the run's last turn.
        if (m_plan.lost && m_plan.lost())
            return StopReason::Lost;
        if (const std::optional<StopReason> met = metPlan(p))
            return met;
        const bool mayFire =
            m_fires && !timeUp() && (!m_plan.frames || m_triggers < *m_plan.frames);
        if (mayFire)
            fireIfDue();
        const std::optional<Clock::time_point> dueSince = frameDueSince(mayFire);
        if (dueSince && m_now - *dueSince >= m_timeout)
            return StopReason::Timeout;
        Clock::time_point wake = std::min(m_deadline, m_now + kTick);
        if (dueSince)
            wake = std::min(wake, *dueSince + m_timeout);
        if (mayFire && m_plan.rateHz)
            wake = std::min(wake, m_nextTrigger);
        m_recorder.waitForFrames(m_seen, wake);
        return std::nullopt;
    }

    LoopOutcome outcome(StopReason reason) const {
        LoopOutcome outcome;
        outcome.stopReason = reason;
        outcome.elapsedSeconds = elapsedSeconds();
        if (m_fires)
            outcome.triggersSent = m_triggers;
        outcome.incompleteFrames = m_incomplete;
        return outcome;
    }

private:
    // New frames, and (in trigger work) new incomplete frames, each answering a trigger.
    void takeAnswers(const FrameRecorder::Progress& p) {
        if (p.frames > m_seen) {
            m_seen = p.frames;
            m_lastActivity = std::max(m_lastActivity, p.lastFrame);
            m_firstTriggerSinceFrame.reset();
        }
        if (m_countsIncomplete) {
            const std::int64_t sinceStart = m_plan.incomplete() - m_incompleteBefore;
            if (sinceStart > m_incomplete) {
                m_incomplete = sinceStart;
                m_lastActivity = m_now;
                m_firstTriggerSinceFrame.reset();
            }
        }
    }

    std::int64_t answered() const { return m_seen + m_incomplete; }
    bool timeUp() const { return m_now >= m_deadline; }
    double elapsedSeconds() const { return std::chrono::duration<double>(m_now - m_start).count(); }

    // Frames when the frame limit is reached, or every one of the N triggers is answered (some
    // by incomplete frames: nothing more comes); seconds when the time is up with nothing due.
    std::optional<StopReason> metPlan(const FrameRecorder::Progress& p) const {
        const bool allAnswered =
            m_fires && m_plan.frames && m_triggers >= *m_plan.frames && answered() >= m_triggers;
        if (p.limitReached || allAnswered)
            return StopReason::Frames;
        if (timeUp() && (!m_fires || answered() >= m_triggers))
            return StopReason::Seconds;
        return std::nullopt;
    }

    // At the rate, or once the trigger before is answered.
    void fireIfDue() {
        if (m_plan.rateHz ? m_now < m_nextTrigger : answered() < m_triggers)
            return;
        m_plan.fire();
        ++m_triggers;
        m_lastActivity = m_now;
        if (!m_firstTriggerSinceFrame)
            m_firstTriggerSinceFrame = m_now;
        if (m_plan.rateHz) {
            m_nextTrigger += m_period;
            // After a stall, go on from now instead of firing a burst to catch up.
            if (m_nextTrigger < m_now)
                m_nextTrigger = m_now + m_period;
        }
    }

    // Since when a frame has been due, if one is.
    std::optional<Clock::time_point> frameDueSince(bool mayFire) const {
        if (!m_fires || (!mayFire && answered() < m_triggers))
            return m_lastActivity;
        return m_firstTriggerSinceFrame;
    }

    FrameRecorder& m_recorder;
    const LoopPlan& m_plan;
    const Clock::time_point m_start;
    const Clock::time_point m_deadline;
    const Clock::duration m_timeout;
    const bool m_fires;
    const Clock::duration m_period;
    const bool m_countsIncomplete;
    const std::int64_t m_incompleteBefore;
    std::int64_t m_triggers = 0;
    std::int64_t m_seen = 0;
    std::int64_t m_incomplete = 0;     // since the start
    Clock::time_point m_lastActivity;  // the last frame or trigger
    Clock::time_point m_nextTrigger;
    std::optional<Clock::time_point> m_firstTriggerSinceFrame;
    Clock::time_point m_now;
};

}  // namespace

// The timeout counts from the moment a frame became due: the start or the last frame when the
// camera runs by itself; in trigger work the first trigger sent since the last answer, and once
// no more triggers will be sent while answers are missing, the last answer or trigger. A
// trigger is answered by its frame, or by a frame the stream counted incomplete (which is never
// delivered). A trigger that goes unanswered while later ones are answered does not end the
// run: it shows in the totals, and in the end as frames missing when the timeout passes.
LoopOutcome runGrabLoop(FrameRecorder& recorder, const LoopPlan& plan, ProgressLine& progress,
                        const std::function<bool()>& writeSaves,
                        const std::function<bool()>& interrupted) {
    GrabLoop loop(recorder, plan);
    for (;;) {
        if (const std::optional<StopReason> reason = loop.turn(progress, writeSaves, interrupted)) {
            progress.finish();
            return loop.outcome(*reason);
        }
    }
}

}  // namespace lxcam
