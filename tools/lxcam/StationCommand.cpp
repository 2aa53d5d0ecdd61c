// The grab of a station: several cameras, each through its own camera object of the same
// module, opened one after the other, then started one after the other, fired together (one
// pulse per trigger line, or one software trigger to each camera per round), then stopped and
// closed; each camera's summary as a one-camera grab gives it, and the station's sets.

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <memory>
#include <optional>

#include "CameraNames.h"
#include "CommandParts.h"
#include "HostCamera.h"
#include "HostMessages.h"
#include "StandInControl.h"
#include "StationLoop.h"
#include "StationRecorder.h"

namespace lxcam {

namespace {

// One camera of the station, with the host record and notification objects that outlive its
// camera object.
struct Member {
    Member(const Options& o, const CameraModule& module, StationSignal& signal)
        : host(o, recorderConfig(o)),
          recorder(host.recorder, signal),
          camera(module, &host.settings, &recorder) {}
    Host host;
    StationRecorder recorder;
    HostCamera camera;
    QString key;
    GrabSummary summary;
};

class StationRun {
public:
    StationRun(const Options& o, const CameraModule& module, const Output& output)
        : m_o(o), m_module(module), m_output(output), m_control(module) {}

    ExitCode run(const std::function<bool()>& interrupted) {
        if (const std::optional<ExitCode> failed = makeMembers())
            return *failed;
        makeMatcher();
        if (const std::optional<ExitCode> failed = checkLinePulse())
            return *failed;
        if (const std::optional<ExitCode> failed = openAll())
            return *failed;
        for (auto& m : m_members) setProperties(*m);
        if (const std::optional<ExitCode> failed = startAll())
            return *failed;
        const std::int64_t grabStartMs = epochMs();
        const StationOutcome outcome = runStationLoop(plan(), m_signal, interrupted);
        for (auto& m : m_members) finish(*m);
        summarize(outcome, grabStartMs);
        print();
        return exitCode(outcome);
    }

private:
    bool pulsing() const { return m_o.mode == TriggerMode::Hardware && m_o.lineRate.has_value(); }
    // Whether the tool sends the triggers, so that there are sets to match.
    bool firing() const { return m_o.mode == TriggerMode::Software || pulsing(); }

    // The sets are matched while the frames come, so that the memory stays the same however
    // long the run.
    void makeMatcher() {
        QStringList keys;
        for (const auto& m : m_members) keys << m->key;
        m_matcher = std::make_unique<StationMatcher>(keys);
        if (!firing())
            return;
        for (std::size_t i = 0; i < m_members.size(); ++i)
            m_members[i]->recorder.matchInto(*m_matcher, i);
    }
    // Before the round goes out: a frame may answer it before the loop counts it.
    void countRound() { m_matcher->fired(++m_rounds); }

    // A camera object per camera, each bound to the key its argument names.
    std::optional<ExitCode> makeMembers() {
        for (const QString& asked : m_o.cameras) {
            auto m = std::make_unique<Member>(m_o, m_module, m_signal);
            if (!m->camera.get())
                return failNoCameraObject(m_o, m_output, m_module);
            const QStringList keys = m->camera->IEnumCameras();
            m->key = findCameraKey(asked, keys);
            if (m->key.isEmpty()) {
                const QString error = noCameraMessage(asked);
                return fail(m_o, m_output, ExitNoCamera, error,
                            {{QStringLiteral("camera"), asked},
                             {QStringLiteral("cameras"), QJsonArray::fromStringList(keys)}},
                            QStringLiteral("lxcam: %1; cameras present:\n%2")
                                .arg(error, numberedKeys(keys)));
            }
            for (const auto& other : m_members) {
                if (other->key == m->key)
                    return fail(m_o, m_output, ExitUsage,
                                QStringLiteral("the camera %1 is given twice").arg(m->key));
            }
            m->host.settings.strCameraKey = m->key;
            // Only a simulated camera stamps its trigger numbers; another's frames go in order.
            m->recorder.readStamps(m_control.hasLine0(m->key).value_or(false));
            m_members.push_back(std::move(m));
        }
        return std::nullopt;
    }

    std::optional<ExitCode> checkLinePulse() const {
        if (!pulsing())
            return std::nullopt;
        for (const auto& m : m_members) {
            if (!m_control.canPulseLine0() || !isSimulatedCamera(m_control, m->key)) {
                return fail(m_o, m_output, ExitUsage,
                            QStringLiteral("--line-rate: %1 is not a simulated camera, so its "
                                           "line 0 cannot be pulsed from here")
                                .arg(m->key));
            }
        }
        return std::nullopt;
    }

    // In the order given; a refusal closes the ones opened before it.
    std::optional<ExitCode> openAll() {
        for (auto& m : m_members) {
            const std::int64_t openedAt = epochMs();
            if (m->camera.open())
                continue;
            closeAll();
            const QString error = openRefusedMessage(m->key);
            const std::optional<QString> reason = m_control.refusalSince(m->key, openedAt);
            QString text = QStringLiteral("lxcam: %1 (see --verbose)\n").arg(error);
            if (reason)
                text += QStringLiteral("lxcam: the camera is %1\n").arg(*reason);
            return fail(m_o, m_output, ExitOpenRefused, error,
                        {{QStringLiteral("camera"), m->key},
                         {QStringLiteral("refusal"), reason ? QJsonValue(*reason) : QJsonValue()}},
                        text);
        }
        return std::nullopt;
    }

    void setProperties(Member& m) {
        m.summary.camera = m.key;
        m.summary.family = familyName(m_o.family);
        m.summary.mode = triggerModeName(m_o.mode);
        m.summary.properties = applyProperties(m_o, *m.camera.get());
        for (const PropertyOutcome& p : m.summary.properties) {
            if (!p.accepted)
                m_output.err(QStringLiteral("lxcam: the camera %1 refused %2 %3\n")
                                 .arg(m.key, p.name)
                                 .arg(p.value));
        }
    }

    std::optional<ExitCode> startAll() {
        for (auto& m : m_members) {
            if (startInMode(*m->camera.get(), m_o.mode))
                continue;
            const QString mode = triggerModeName(m_o.mode);
            const QString key = m->key;
            closeAll();
            const QString error = startRefusedMessage(key, mode);
            return fail(m_o, m_output, ExitStartRefused, error,
                        {{QStringLiteral("camera"), key}, {QStringLiteral("mode"), mode}},
                        QStringLiteral("lxcam: %1 (see --verbose)\n").arg(error));
        }
        return std::nullopt;
    }

    void closeAll() {
        for (auto& m : m_members) m->camera.release();
    }

    // One pulse per line a camera is wired to (cameras sharing a line share the pulse), or a
    // software trigger to each camera; the numbers before the first are each camera's base.
    StationPlan plan() {
        StationPlan plan;
        plan.frames = m_o.frames;
        plan.seconds = m_o.seconds;
        plan.timeoutMs = m_o.timeoutMs;
        QStringList linesPulsed;
        for (auto& m : m_members) {
            StationPlan::Camera c;
            FrameRecorder* frames = &m->host.recorder;
            c.frames = [frames] { return frames->progress(); };
            const QString key = m->key;
            c.lost = [this, key] { return m_control.loss(key).has_value(); };
            c.incomplete = [this, key]() -> std::int64_t {
                const std::optional<StreamStats> stats = m_control.streamStats(key);
                return stats ? stats->incomplete : 0;
            };
            plan.cameras.push_back(std::move(c));
        }
        if (m_o.mode == TriggerMode::Software) {
            plan.rateHz = m_o.triggerRate;
            plan.fire = [this] {
                countRound();
                for (auto& m : m_members) m->camera->ISnapCamera();
            };
        } else if (pulsing()) {
            plan.rateHz = m_o.lineRate;
            for (std::size_t i = 0; i < m_members.size(); ++i) {
                const Member* m = m_members[i].get();
                const std::optional<StandInControl::TriggerLine> line =
                    m_control.triggerLine(m->key);
                m_matcher->setBase(i, line ? static_cast<std::uint32_t>(line->pulses) : 0);
                const bool shared = line && !line->name.isEmpty();
                if (shared && linesPulsed.contains(line->name))
                    continue;
                if (shared)
                    linesPulsed << line->name;
                m_pulsed << m->key;
            }
            plan.fire = [this] {
                countRound();
                for (const QString& key : m_pulsed) m_control.pulseLine0(key);
            };
        }
        return plan;
    }

    void finish(Member& m) { m.camera.release(); }

    void summarize(const StationOutcome& outcome, std::int64_t grabStartMs);
    void print() const;
    ExitCode exitCode(const StationOutcome& outcome) const;

    const Options& m_o;
    const CameraModule& m_module;
    const Output& m_output;
    const StandInControl m_control;
    StationSignal m_signal;
    // Before the members, so that it outlives their camera objects, whose frame calls use it.
    std::unique_ptr<StationMatcher> m_matcher;
    std::vector<std::unique_ptr<Member>> m_members;
    std::int64_t m_rounds = 0;  // sent, as the matcher knows them
    QStringList m_pulsed;       // one camera per line
    StationReport m_report;
};

// A camera's own reason: the station's when it applies to all (the plan met, an interrupt),
// else what befell this camera (lost, or no frame for the timeout), else that it stopped
// with the others.
StopReason ownReason(const StationOutcome& outcome, std::size_t camera, bool lost) {
    if (lost)
        return StopReason::Lost;
    if (outcome.stopReason == StopReason::Timeout &&
        std::find(outcome.timedOut.begin(), outcome.timedOut.end(), camera) !=
            outcome.timedOut.end())
        return StopReason::Timeout;
    if (outcome.stopReason == StopReason::Lost || outcome.stopReason == StopReason::Timeout)
        return StopReason::Station;
    return outcome.stopReason;
}

// Each camera's part as a one-camera grab has it; the station's sets as they were matched.
void StationRun::summarize(const StationOutcome& outcome, std::int64_t grabStartMs) {
    m_report = m_matcher->report(outcome.triggersSent);
    m_report.stopReason = outcome.stopReason;
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        Member& m = *m_members[i];
        GrabSummary& s = m.summary;
        fillFrameFigures(s, m.host.recorder);
        s.elapsedSeconds = outcome.elapsedSeconds;
        s.triggersSent = outcome.triggersSent;
        s.stream = m_control.streamStats(m.key);
        std::optional<StandInControl::Loss> loss;
        if (!planMet(outcome.stopReason))
            loss = m_control.loss(m.key);
        if (loss) {
            s.loss = LossReport{s.frames, static_cast<double>(loss->atMs - grabStartMs) / 1000.0};
            if (!m_report.lostCamera)
                m_report.lostCamera = m.key;
        }
        s.stopReason = ownReason(outcome, i, loss.has_value());
    }
}

void StationRun::print() const {
    if (m_o.json) {
        QJsonArray cameras;
        for (const auto& m : m_members) cameras.append(summaryObject(m->summary));
        const QJsonObject o{{QStringLiteral("cameras"), cameras},
                            {QStringLiteral("station"), stationJson(m_report)}};
        m_output.out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) +
                     QLatin1Char('\n'));
        return;
    }
    QString text;
    for (const auto& m : m_members) text += summaryText(m->summary) + QLatin1Char('\n');
    m_output.out(text + stationText(m_report));
}

// The gravest first: a lost camera, an interrupt, a set that is not complete or frames that
// did not come, a refused property.
ExitCode StationRun::exitCode(const StationOutcome& outcome) const {
    for (const auto& m : m_members) {
        if (m->summary.loss) {
            m_output.err(QStringLiteral("lxcam: %1: %2\n").arg(m->key, lossText(*m->summary.loss)));
            return ExitCameraLost;
        }
    }
    if (outcome.stopReason == StopReason::Interrupted)
        return ExitInterrupted;
    if (m_report.incompleteSets > 0) {
        m_output.err(QStringLiteral("lxcam: %1 of the %2 triggers did not bring a frame from "
                                    "every camera\n")
                         .arg(m_report.incompleteSets)
                         .arg(m_report.triggers.value_or(0)));
        return ExitNoFrame;
    }
    if (outcome.stopReason == StopReason::Timeout && !m_members.empty()) {
        m_output.err(QStringLiteral("lxcam: frames stopped coming (%1 ms without the one due)\n")
                         .arg(m_o.timeoutMs));
        return ExitNoFrame;
    }
    for (const auto& m : m_members) {
        if (m->summary.frames == 0) {
            m_output.err(QStringLiteral("lxcam: no frame from %1 within the run\n").arg(m->key));
            return ExitNoFrame;
        }
    }
    for (const auto& m : m_members) {
        for (const PropertyOutcome& p : m->summary.properties) {
            if (!p.accepted)
                return ExitPropertyRefused;
        }
    }
    return ExitOk;
}

}  // namespace

ExitCode runStation(const Options& o, const CameraModule& module, const Output& output,
                    const std::function<bool()>& interrupted) {
    StationRun run(o, module, output);
    return run.run(interrupted);
}

}  // namespace lxcam
