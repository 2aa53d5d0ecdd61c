#include "StationLoop.h"

#include <algorithm>

#include "StationRecorder.h"

namespace lxcam {

namespace {

// The loop looks at signals and losses at least this often.
constexpr std::chrono::milliseconds kTick{100};

class StationLoop {
public:
    StationLoop(const StationPlan& plan)
        : m_plan(plan),
          m_start(Clock::now()),
          m_deadline(plan.seconds ? m_start + durationOf(*plan.seconds) : Clock::time_point::max()),
          m_timeout(std::chrono::milliseconds(plan.timeoutMs)),
          m_fires(static_cast<bool>(plan.fire)),
          m_period(plan.rateHz ? durationOf(1.0 / *plan.rateHz) : Clock::duration::zero()),
          m_nextRound(m_start),
          m_now(m_start) {
        for (const StationPlan::Camera& c : plan.cameras) {
            m_incompleteBefore.push_back(c.incomplete ? c.incomplete() : 0);
            m_answered.push_back(0);
            m_limitReached.push_back(false);
            m_lastActivity.push_back(m_start);
        }
    }

    // One turn: takes in what arrived and either names the reason to stop or fires what is due
    // and waits for the next frame or the next thing to do.
    std::optional<StopReason> turn(StationSignal& signal, const std::function<bool()>& interrupted,
                                   std::optional<std::size_t>& lostCamera) {
        m_now = Clock::now();
        takeAnswers();
        if (interrupted())
            return StopReason::Interrupted;
        for (std::size_t c = 0; c < m_plan.cameras.size(); ++c) {
            if (m_plan.cameras[c].lost && m_plan.cameras[c].lost()) {
                lostCamera = c;
                return StopReason::Lost;
            }
        }
        if (const std::optional<StopReason> met = metPlan())
            return met;
        const bool mayFire = m_fires && !timeUp() && (!m_plan.frames || m_rounds < *m_plan.frames);
        if (mayFire && (m_plan.rateHz ? m_now >= m_nextRound : allAnswered()))
            fire();
        // A camera that owes an answer for this long ends the run; while rounds still go out
        // at a rate, each round is news enough.
        Clock::time_point wake = std::min(m_deadline, m_now + kTick);
        for (std::size_t c = 0; c < m_answered.size(); ++c) {
            if (!owes(c))
                continue;
            if (m_now - m_lastActivity[c] >= m_timeout)
                m_timedOut.push_back(c);
            wake = std::min(wake, m_lastActivity[c] + m_timeout);
        }
        if (!m_timedOut.empty())
            return StopReason::Timeout;
        if (mayFire && m_plan.rateHz)
            wake = std::min(wake, m_nextRound);
        m_seen = signal.waitForMore(m_seen, wake);
        return std::nullopt;
    }

    StationOutcome outcome(StopReason reason) const {
        StationOutcome o;
        o.stopReason = reason;
        o.elapsedSeconds = std::chrono::duration<double>(m_now - m_start).count();
        if (m_fires)
            o.triggersSent = m_rounds;
        o.timedOut = m_timedOut;
        return o;
    }

private:
    void takeAnswers() {
        for (std::size_t c = 0; c < m_plan.cameras.size(); ++c) {
            const StationPlan::Camera& camera = m_plan.cameras[c];
            const FrameRecorder::Progress p = camera.frames();
            std::int64_t answered = p.frames;
            if (m_fires && camera.incomplete)
                answered += camera.incomplete() - m_incompleteBefore[c];
            if (answered > m_answered[c]) {
                m_answered[c] = answered;
                m_lastActivity[c] = std::max(m_lastActivity[c], m_now);
            }
            m_limitReached[c] = p.limitReached;
        }
    }

    bool timeUp() const { return m_now >= m_deadline; }
    bool allAnswered() const {
        return std::all_of(m_answered.begin(), m_answered.end(),
                           [this](std::int64_t a) { return a >= m_rounds; });
    }
    // Whether camera c has a frame due: in trigger work an answer to a round sent, else its
    // next frame until its limit or the end of the time.
    bool owes(std::size_t c) const {
        if (m_fires)
            return m_answered[c] < m_rounds;
        return !m_limitReached[c] && !timeUp();
    }

    std::optional<StopReason> metPlan() const {
        if (m_fires) {
            if (m_plan.frames && m_rounds >= *m_plan.frames && allAnswered())
                return StopReason::Frames;
            if (timeUp() && allAnswered())
                return StopReason::Seconds;
            return std::nullopt;
        }
        if (m_plan.frames && std::all_of(m_limitReached.begin(), m_limitReached.end(),
                                         [](bool reached) { return reached; }))
            return StopReason::Frames;
        if (timeUp())
            return StopReason::Seconds;
        return std::nullopt;
    }

    void fire() {
        m_plan.fire();
        ++m_rounds;
        for (Clock::time_point& t : m_lastActivity) t = m_now;
        if (m_plan.rateHz) {
            m_nextRound += m_period;
            // After a stall, go on from now instead of firing a burst to catch up.
            if (m_nextRound < m_now)
                m_nextRound = m_now + m_period;
        }
    }

    const StationPlan& m_plan;
    const Clock::time_point m_start;
    const Clock::time_point m_deadline;
    const Clock::duration m_timeout;
    const bool m_fires;
    const Clock::duration m_period;
    std::vector<std::int64_t> m_incompleteBefore;
    std::vector<std::int64_t> m_answered;
    std::vector<bool> m_limitReached;
    std::vector<Clock::time_point> m_lastActivity;  // per camera: its last answer or round
    std::vector<std::size_t> m_timedOut;
    std::int64_t m_rounds = 0;
    std::int64_t m_seen = 0;
    Clock::time_point m_nextRound;
    Clock::time_point m_now;
};

}  // namespace

// The timeout counts per camera from its last frame or the last round sent to it, whichever is
// later: a camera that misses a round while later rounds are answered does not end the run (its
// set shows as incomplete), one that answers nothing for the timeout does.
StationOutcome runStationLoop(const StationPlan& plan, StationSignal& signal,
                              const std::function<bool()>& interrupted) {
    StationLoop loop(plan);
    std::optional<std::size_t> lost;
    for (;;) {
        if (const std::optional<StopReason> reason = loop.turn(signal, interrupted, lost)) {
            StationOutcome o = loop.outcome(*reason);
            o.lostCamera = lost;
            return o;
        }
    }
}

}  // namespace lxcam
