#include "GrabLoop.h"

#include <algorithm>

namespace lxcam {

namespace {

// The loop looks at signals and redraws progress at least this often.
constexpr std::chrono::milliseconds kTick{100};

// What the loop knows of one camera, a turn at a time.
struct CameraState {
    std::int64_t incompleteBefore = 0;
    std::int64_t seen = 0;
    std::int64_t incomplete = 0;  // since the start
    bool limitReached = false;
    Clock::time_point lastActivity;  // its last answer, or the last round sent
    std::optional<Clock::time_point> firstTriggerSinceAnswer;

    std::int64_t answered() const { return seen + incomplete; }
};

// One grab loop's clocks and counts, for every camera of the grab.
class GrabLoop {
public:
    explicit GrabLoop(const GrabPlan& plan)
        : m_plan(plan),
          m_start(Clock::now()),
          m_deadline(plan.seconds ? m_start + durationOf(*plan.seconds) : Clock::time_point::max()),
          m_timeout(std::chrono::milliseconds(plan.timeoutMs)),
          m_fires(static_cast<bool>(plan.fire)),
          m_period(plan.rateHz ? durationOf(1.0 / *plan.rateHz) : Clock::duration::zero()),
          m_nextTrigger(m_start),
          m_now(m_start) {
        for (const GrabPlan::Camera& c : plan.cameras) {
            CameraState state;
            state.incompleteBefore = m_fires && c.incomplete ? c.incomplete() : 0;
            state.lastActivity = m_start;
            m_cameras.push_back(state);
        }
    }

    // One turn: takes in what arrived, shows progress, and either names the reason to stop or
    // fires what is due and waits for the next frame or the next thing to do.
    std::optional<StopReason> turn(FrameSignal& signal, const std::function<bool()>& interrupted) {
        m_now = Clock::now();
        takeAnswers();
        if (const std::optional<StopReason> reason = stopSignalled(interrupted))
            return reason;
        if (const std::optional<StopReason> met = metPlan())
            return met;
        const bool mayFire =
            m_fires && !timeUp() && (!m_plan.frames || m_triggers < *m_plan.frames);
        if (mayFire && (m_plan.rateHz ? m_now >= m_nextTrigger : allAnswered()))
            fire();
        Clock::time_point wake = std::min(m_deadline, m_now + kTick);
        for (std::size_t c = 0; c < m_cameras.size(); ++c) {
            const std::optional<Clock::time_point> due = dueSince(m_cameras[c], mayFire);
            if (!due)
                continue;
            if (m_now - *due >= m_timeout)
                m_timedOut.push_back(c);
            wake = std::min(wake, *due + m_timeout);
        }
        if (!m_timedOut.empty())
            return StopReason::Timeout;
        if (mayFire && m_plan.rateHz)
            wake = std::min(wake, m_nextTrigger);
        m_signalled = signal.waitForMore(m_signalled, wake);
        return std::nullopt;
    }

    LoopOutcome outcome(StopReason reason) const {
        LoopOutcome o;
        o.stopReason = reason;
        o.elapsedSeconds = elapsedSeconds();
        if (m_fires)
            o.triggersSent = m_triggers;
        o.lostCamera = m_lostCamera;
        o.timedOut = m_timedOut;
        return o;
    }

private:
    // New frames, and (in trigger work) new incomplete frames, each answering a trigger.
    void takeAnswers() {
        std::int64_t frames = 0;
        for (std::size_t c = 0; c < m_cameras.size(); ++c) {
            const GrabPlan::Camera& camera = m_plan.cameras[c];
            CameraState& s = m_cameras[c];
            const FrameIntake::Progress p = camera.frames();
            if (p.frames > s.seen) {
                s.seen = p.frames;
                s.lastActivity = std::max(s.lastActivity, p.lastFrame);
                s.firstTriggerSinceAnswer.reset();
            }
            if (m_fires && camera.incomplete) {
                const std::int64_t sinceStart = camera.incomplete() - s.incompleteBefore;
                if (sinceStart > s.incomplete) {
                    s.incomplete = sinceStart;
                    s.lastActivity = m_now;
                    s.firstTriggerSinceAnswer.reset();
                }
            }
            s.limitReached = p.limitReached;
            frames += s.seen;
        }
        if (m_plan.progress)
            m_plan.progress(frames, elapsedSeconds(),
                            m_fires ? std::optional<std::int64_t>(m_triggers) : std::nullopt);
    }

    // A consumer that cannot go on, an interrupt, a lost camera: before the frame limit and the
    // clock, since a loss is news even on the run's last turn.
    std::optional<StopReason> stopSignalled(const std::function<bool()>& interrupted) {
        for (const GrabPlan::Camera& camera : m_plan.cameras) {
            if (camera.failed && camera.failed())
                return StopReason::Output;
        }
        if (interrupted())
            return StopReason::Interrupted;
        for (std::size_t c = 0; c < m_plan.cameras.size(); ++c) {
            if (m_plan.cameras[c].lost && m_plan.cameras[c].lost()) {
                m_lostCamera = c;
                return StopReason::Lost;
            }
        }
        return std::nullopt;
    }

    bool timeUp() const { return m_now >= m_deadline; }
    double elapsedSeconds() const { return std::chrono::duration<double>(m_now - m_start).count(); }
    bool allAnswered() const {
        return std::all_of(m_cameras.begin(), m_cameras.end(),
                           [this](const CameraState& s) { return s.answered() >= m_triggers; });
    }

    // Frames when every camera reached the frame limit, or every one of the N triggers is
    // answered by every camera (some by incomplete frames: nothing more comes); seconds when
    // the time is up with nothing due.
    std::optional<StopReason> metPlan() const {
        const bool allAtLimit = std::all_of(m_cameras.begin(), m_cameras.end(),
                                            [](const CameraState& s) { return s.limitReached; });
        const bool roundsAnswered =
            m_fires && m_plan.frames && m_triggers >= *m_plan.frames && allAnswered();
        if ((!m_cameras.empty() && allAtLimit) || roundsAnswered)
            return StopReason::Frames;
        if (timeUp() && (!m_fires || allAnswered()))
            return StopReason::Seconds;
        return std::nullopt;
    }

    // At the rate, or once the round before is answered by every camera.
    void fire() {
        m_plan.fire();
        ++m_triggers;
        for (CameraState& s : m_cameras) {
            s.lastActivity = m_now;
            if (!s.firstTriggerSinceAnswer)
                s.firstTriggerSinceAnswer = m_now;
        }
        if (m_plan.rateHz) {
            m_nextTrigger += m_period;
            // After a stall, go on from now instead of firing a burst to catch up.
            if (m_nextTrigger < m_now)
                m_nextTrigger = m_now + m_period;
        }
    }

    // Since when a camera has owed a frame, if it does: running by itself, its next frame from
    // its last one until its limit; in trigger work, from the first round sent since its last
    // answer, and once no more rounds will be sent while its answers are missing, from its last
    // answer or round.
    std::optional<Clock::time_point> dueSince(const CameraState& s, bool mayFire) const {
        if (!m_fires)
            return s.limitReached ? std::nullopt : std::optional<Clock::time_point>(s.lastActivity);
        if (!mayFire && s.answered() < m_triggers)
            return s.lastActivity;
        return s.firstTriggerSinceAnswer;
    }

    const GrabPlan& m_plan;
    const Clock::time_point m_start;
    const Clock::time_point m_deadline;
    const Clock::duration m_timeout;
    const bool m_fires;
    const Clock::duration m_period;
    std::vector<CameraState> m_cameras;
    std::vector<std::size_t> m_timedOut;
    std::optional<std::size_t> m_lostCamera;
    std::int64_t m_triggers = 0;
    std::int64_t m_signalled = 0;
    Clock::time_point m_nextTrigger;
    Clock::time_point m_now;
};

}  // namespace

// The timeout counts per camera from the moment a frame became due: the start or its last
// frame when the camera runs by itself; in trigger work the first round sent since its last
// answer, and once no more rounds will be sent while answers are missing, its last answer or
// round. A trigger is answered by its frame, or by a frame the stream counted incomplete (which
// is never delivered). A trigger that goes unanswered while later ones are answered does not
// end the run: it shows in the totals (and in a station as an incomplete set), and in the end
// as frames missing when the timeout passes.
LoopOutcome runGrabLoop(const GrabPlan& plan, FrameSignal& signal,
                        const std::function<bool()>& interrupted) {
    GrabLoop loop(plan);
    for (;;) {
        if (const std::optional<StopReason> reason = loop.turn(signal, interrupted))
            return loop.outcome(*reason);
    }
}

}  // namespace lxcam
