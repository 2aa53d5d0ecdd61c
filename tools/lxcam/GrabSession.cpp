#include "GrabSession.h"

#include <algorithm>

#include "Progress.h"

namespace lxcam {

namespace {
// The loop looks at signals and redraws progress at least this often.
constexpr std::chrono::milliseconds kTick{100};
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
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        plan.seconds ? start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(*plan.seconds))
                     : Clock::time_point::max();
    const Clock::duration timeout = std::chrono::milliseconds(plan.timeoutMs);
    const bool fires = static_cast<bool>(plan.fire);
    const Clock::duration period = plan.rateHz
                                       ? std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(1.0 / *plan.rateHz))
                                       : Clock::duration::zero();

    LoopOutcome outcome;
    std::int64_t triggers = 0;
    std::int64_t seen = 0;
    Clock::time_point lastActivity = start;  // the last frame or trigger
    Clock::time_point nextTrigger = start;
    std::optional<Clock::time_point> firstTriggerSinceFrame;
    const bool countsIncomplete = fires && static_cast<bool>(plan.incomplete);
    const std::int64_t incompleteBefore = countsIncomplete ? plan.incomplete() : 0;
    std::int64_t incomplete = 0;  // since the start

    Clock::time_point now = start;
    for (;;) {
        now = Clock::now();
        const FrameRecorder::Progress p = recorder.progress();
        if (p.frames > seen) {
            seen = p.frames;
            lastActivity = std::max(lastActivity, p.lastFrame);
            firstTriggerSinceFrame.reset();
        }
        if (countsIncomplete) {
            const std::int64_t sinceStart = plan.incomplete() - incompleteBefore;
            if (sinceStart > incomplete) {
                incomplete = sinceStart;
                lastActivity = now;
                firstTriggerSinceFrame.reset();
            }
        }
        const std::int64_t answered = seen + incomplete;
        const double elapsed = std::chrono::duration<double>(now - start).count();
        progress.update(seen, elapsed,
                        fires ? std::optional<std::int64_t>(triggers) : std::nullopt);

        if (!writeSaves()) {
            outcome.stopReason = QStringLiteral("output");
            break;
        }
        if (interrupted()) {
            outcome.stopReason = QStringLiteral("interrupted");
            break;
        }
        // Before the frame limit and the clock: a loss is news even on the run's last turn.
        if (plan.lost && plan.lost()) {
            outcome.stopReason = QStringLiteral("lost");
            break;
        }
        // Every one of the N triggers answered, some by incomplete frames: nothing more comes.
        const bool allAnswered = fires && plan.frames && triggers >= *plan.frames &&
                                 answered >= triggers;
        if (p.limitReached || allAnswered) {
            outcome.stopReason = QStringLiteral("frames");
            break;
        }
        const bool timeUp = now >= deadline;
        if (timeUp && (!fires || answered >= triggers)) {
            outcome.stopReason = QStringLiteral("seconds");
            break;
        }

        const bool mayFire = fires && !timeUp && (!plan.frames || triggers < *plan.frames);
        if (mayFire && (plan.rateHz ? now >= nextTrigger : answered >= triggers)) {
            plan.fire();
            ++triggers;
            lastActivity = now;
            if (!firstTriggerSinceFrame)
                firstTriggerSinceFrame = now;
            if (plan.rateHz) {
                nextTrigger += period;
                // After a stall, go on from now instead of firing a burst to catch up.
                if (nextTrigger < now)
                    nextTrigger = now + period;
            }
        }

        std::optional<Clock::time_point> dueSince;
        if (!fires)
            dueSince = lastActivity;
        else if (!mayFire && answered < triggers)
            dueSince = lastActivity;
        else
            dueSince = firstTriggerSinceFrame;
        if (dueSince && now - *dueSince >= timeout) {
            outcome.stopReason = QStringLiteral("timeout");
            break;
        }

        Clock::time_point wake = std::min(deadline, now + kTick);
        if (dueSince)
            wake = std::min(wake, *dueSince + timeout);
        if (mayFire && plan.rateHz)
            wake = std::min(wake, nextTrigger);
        recorder.waitForFrames(seen, wake);
    }
    progress.finish();
    outcome.elapsedSeconds = std::chrono::duration<double>(now - start).count();
    if (fires)
        outcome.triggersSent = triggers;
    outcome.incompleteFrames = incomplete;
    return outcome;
}

}  // namespace lxcam
