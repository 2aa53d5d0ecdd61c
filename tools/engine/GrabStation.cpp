#include "GrabStation.h"

#include "contract/ICameraObject.h"

namespace lxcam {

GrabStation::GrabStation(const CameraModule& module, SessionSettings settings)
    : m_module(module), m_settings(std::move(settings)), m_control(module) {}

CameraSession& GrabStation::add() {
    m_sessions.push_back(std::make_unique<CameraSession>(m_module, m_settings, &m_signal));
    return *m_sessions.back();
}

std::optional<std::size_t> GrabStation::openAll(std::int64_t* openedAtMs) {
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        *openedAtMs = epochMs();
        if (m_sessions[i]->camera().open())
            continue;
        releaseAll();
        return i;
    }
    return std::nullopt;
}

// The sets are matched while the frames come, so that the memory stays the same however long
// the run; a camera of one has no sets to match. Only a simulated camera stamps its trigger
// numbers; another's frames go in order.
void GrabStation::makeMatcher() {
    QStringList keys;
    for (const auto& s : m_sessions) keys << s->key();
    m_matcher = std::make_unique<StationMatcher>(keys);
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        const QString& key = m_sessions[i]->key();
        m_sessions[i]->intake().matchInto(*m_matcher, i, m_control.hasLine0(key).value_or(false));
    }
}

std::optional<std::size_t> GrabStation::startAll(const GrabPace& pace) {
    if (pace.fires() && m_sessions.size() > 1)
        makeMatcher();
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions[i]->camera().start(pace.mode))
            continue;
        releaseAll();
        return i;
    }
    return std::nullopt;
}

// One pulse per line a camera is wired to (cameras sharing a line share the pulse), or a
// software trigger to each camera; the line's pulses before the first are each camera's base.
std::function<void()> GrabStation::firing(const GrabPace& pace) {
    if (pace.mode == TriggerMode::Software) {
        return [this] {
            if (m_matcher)
                countRound();  // before the round goes out: a frame may answer it at once
            for (auto& s : m_sessions) s->camera().snap();
        };
    }
    if (!pace.pulseLines)
        return {};
    QStringList linesPulsed;
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        const QString& key = m_sessions[i]->key();
        const std::optional<StandInControl::TriggerLine> line = m_control.triggerLine(key);
        if (m_matcher)
            m_matcher->setBase(i, line ? static_cast<std::uint32_t>(line->pulses) : 0);
        const bool shared = line && !line->name.isEmpty();
        if (shared && linesPulsed.contains(line->name))
            continue;
        if (shared)
            linesPulsed << line->name;
        m_pulsed << key;
    }
    return [this] {
        if (m_matcher)
            countRound();
        for (const QString& key : m_pulsed) m_control.pulseLine0(key);
    };
}

LoopOutcome GrabStation::run(const GrabPace& pace, const GrabPlan::Progress& progress,
                             const std::function<bool()>& interrupted) {
    GrabPlan plan;
    plan.frames = pace.frames;
    plan.seconds = pace.seconds;
    plan.timeoutMs = pace.timeoutMs;
    plan.rateHz = pace.rateHz;
    plan.fire = firing(pace);
    plan.progress = progress;
    for (auto& s : m_sessions) {
        GrabPlan::Camera c;
        const CameraSession* session = s.get();
        const QString key = s->key();
        c.frames = [session] { return session->intake().progress(); };
        c.failed = [session] { return session->intake().failed(); };
        c.lost = [this, key] { return m_control.loss(key).has_value(); };
        c.incomplete = [this, key]() -> std::int64_t {
            const std::optional<StreamStats> stats = m_control.streamStats(key);
            return stats ? stats->incomplete : 0;
        };
        plan.cameras.push_back(std::move(c));
    }
    m_grabStartMs = epochMs();
    return runGrabLoop(plan, m_signal, interrupted);
}

void GrabStation::releaseAll() {
    for (auto& s : m_sessions) s->camera().release();
}

std::optional<StationReport> GrabStation::sets(std::optional<std::int64_t> triggers) {
    if (m_sessions.size() < 2)
        return std::nullopt;
    if (!m_matcher) {  // free run: the cameras, no sets
        QStringList keys;
        for (const auto& s : m_sessions) keys << s->key();
        return StationMatcher(keys).report(triggers);
    }
    return m_matcher->report(triggers);
}

}  // namespace lxcam
