// The grab command: 1..N cameras on the grab engine, a step at a time, in the host's order. A
// grab of one camera is a station of one; its summary is the one-camera form.

#include <QJsonArray>
#include <optional>

#include "GrabRun.h"
#include "Progress.h"
#include "SaveTarget.h"
#include "contract/CameraNames.h"
#include "host/HostCamera.h"
#include "host/HostMessages.h"
#include "host/StandInControl.h"

namespace lxcam {

namespace {

// Save targets are checked before the camera opens, so a run is not spent on frames that
// cannot be written; so is the device file, without which there are no simulated cameras.
std::optional<ExitCode> checkTargets(const Options& o, const CameraModule& module,
                                     const Output& output, QByteArray& saveFormat) {
    // An empty path means the option was not given. saveFormat then stays as the caller left it,
    // which does no harm because saveLast() returns on the same empty path before using it.
    if (!o.savePath.isEmpty()) {
        const QString problem = checkSaveFile(o.savePath, &saveFormat);
        if (!problem.isEmpty())
            return fail(o, output, ExitUsage, QStringLiteral("--save: %1").arg(problem));
    }
    if (!o.saveDir.isEmpty()) {
        const QString problem = checkSaveFolder(o.saveDir);
        if (!problem.isEmpty())
            return fail(o, output, ExitUsage, QStringLiteral("--save-every: %1").arg(problem));
    }
    if (const QString error = deviceFileError(module); !error.isEmpty())
        return failDeviceFile(o, output, error);
    return std::nullopt;
}

}  // namespace

GrabRun::GrabRun(const Options& o, const CameraModule& module, const Output& output,
                 Recording* recording)
    : m_o(o),
      m_module(module),
      m_output(output),
      m_recording(recording),
      m_station(module, sessionSettings(o)) {}

ExitCode GrabRun::run(const QByteArray& saveFormat, const std::function<bool()>& interrupted) {
    if (const std::optional<ExitCode> failed = addCameras())
        return *failed;
    if (const std::optional<ExitCode> failed = checkLinePulse())
        return *failed;
    if (const std::optional<ExitCode> failed = openAll())
        return *failed;
    for (GrabCamera& camera : m_cameras) setProperties(camera);
    if (const std::optional<ExitCode> failed = startAll())
        return *failed;
    const LoopOutcome outcome = loop(interrupted);
    finishCameras(outcome.stopReason == StopReason::Interrupted, interrupted);
    if (const QString tooSmall = poolTooSmall(); !tooSmall.isEmpty())
        return fail(m_o, m_output, ExitUsage, tooSmall);
    summarize(outcome);
    if (single())
        reportNotes();
    reportRecording(m_recorded, m_o, m_output);
    saveLast(saveFormat);
    print();
    return exitCode(outcome);
}

GrabPace GrabRun::pace() const {
    GrabPace pace;
    pace.mode = m_o.mode;
    pace.pulseLines = m_o.mode == TriggerMode::Hardware && m_o.lineRate.has_value();
    pace.rateHz = m_o.mode == TriggerMode::Software ? m_o.triggerRate : m_o.lineRate;
    pace.frames = m_o.frames;
    pace.seconds = m_o.seconds;
    pace.timeoutMs = m_o.timeoutMs;
    return pace;
}

// A camera object per camera given, each bound to the key its argument names (record names
// its one camera apart from grab's list).
std::optional<ExitCode> GrabRun::addCameras() {
    const QStringList asked = m_o.cameras.isEmpty() ? QStringList{m_o.camera} : m_o.cameras;
    for (const QString& camera : asked) {
        if (const std::optional<ExitCode> failed = addCamera(camera))
            return failed;
    }
    return std::nullopt;
}

std::optional<ExitCode> GrabRun::addCamera(const QString& asked) {
    CameraSession& session = m_station.add();
    if (!session.camera().get())
        return failNoCameraObject(m_o, m_output, m_module);
    const QStringList keys = session.camera()->IEnumCameras();
    const QString key = findCameraKey(asked, keys);
    if (key.isEmpty()) {
        const QString error = noCameraMessage(asked);
        return fail(
            m_o, m_output, ExitNoCamera, error,
            {{QStringLiteral("camera"), asked},
             {QStringLiteral("cameras"), QJsonArray::fromStringList(keys)}},
            QStringLiteral("lxcam: %1; cameras present:\n%2").arg(error, numberedKeys(keys)));
    }
    for (const GrabCamera& other : m_cameras) {
        if (other.session->key() == key)
            return fail(m_o, m_output, ExitUsage,
                        QStringLiteral("the camera %1 is given twice").arg(key));
    }
    session.bind(key);
    m_cameras.push_back(GrabCamera{&session, nullptr, nullptr, {}});
    compose(m_cameras.back());
    return std::nullopt;
}

// The parts that take this camera's frames besides its timing: pixels are copied only for a
// save that wants them, or a recording.
void GrabRun::compose(GrabCamera& camera) {
    const Composition c = consumersFor(m_o);
    if (c.keepLast)
        camera.keepLast = &camera.session->compose<KeepLast>(c.frameLimit);
    if (m_recording && c.every > 0) {
        Recording* const r = m_recording;
        EveryKth::Writer writer;
        writer.offer = [r](const ICameraObject& frame, std::int64_t index,
                           Clock::time_point arrival) { r->offer(frame, index, arrival); };
        writer.takesUnformatted = r->takesUnformatted();
        writer.poolBytes = r->status().poolBytes;
        writer.writeFailed = [r] { return r->failed(); };
        camera.every = &camera.session->compose<EveryKth>(c.every, std::move(writer));
    }
}

// The pulses would go nowhere: say so instead of reporting them as missed triggers.
std::optional<ExitCode> GrabRun::checkLinePulse() const {
    if (!pace().pulseLines)
        return std::nullopt;
    const StandInControl& control = m_station.control();
    for (const GrabCamera& camera : m_cameras) {
        const QString& key = camera.session->key();
        if (control.canPulseLine0() && isSimulatedCamera(control, key))
            continue;
        QString error;
        if (!single()) {
            error = QStringLiteral(
                        "--line-rate: %1 is not a simulated camera, so its line 0 "
                        "cannot be pulsed from here")
                        .arg(key);
        } else if (!control.canPulseLine0()) {
            error = QStringLiteral(
                "--line-rate: this SDK has no simulated line to pulse (only "
                "the SDK stand-in has); without --line-rate the camera's own "
                "line 0 is awaited");
        } else {
            error = QStringLiteral(
                        "--line-rate: %1 is not a simulated camera, so its line 0 "
                        "cannot be pulsed from here; without --line-rate its own line "
                        "0 is awaited")
                        .arg(key);
        }
        return fail(m_o, m_output, ExitUsage, error);
    }
    return std::nullopt;
}

// In the order given; a refusal closes the ones opened before it.
std::optional<ExitCode> GrabRun::openAll() {
    std::int64_t openedAt = 0;
    const std::optional<std::size_t> refused = m_station.openAll(&openedAt);
    if (!refused)
        return std::nullopt;
    const QString key = m_station[*refused].key();
    const QString error = openRefusedMessage(key);
    const std::optional<QString> reason = m_station.control().refusalSince(key, openedAt);
    QString text = QStringLiteral("lxcam: %1 (see --verbose)\n").arg(error);
    if (reason)
        text += QStringLiteral("lxcam: the camera is %1\n").arg(*reason);
    return fail(m_o, m_output, ExitOpenRefused, error,
                {{QStringLiteral("camera"), key},
                 {QStringLiteral("refusal"), reason ? QJsonValue(*reason) : QJsonValue()}},
                text);
}

void GrabRun::setProperties(GrabCamera& camera) {
    GrabSummary& s = camera.summary;
    s.camera = camera.session->key();
    s.family = familyName(m_o.family);
    s.mode = triggerModeName(m_o.mode);
    s.properties = applyProperties(m_o, *camera.session->camera().get());
    for (const PropertyOutcome& p : s.properties) {
        if (p.accepted)
            continue;
        // A station names the camera; one camera is the camera.
        m_output.err(QStringLiteral("lxcam: %1\n")
                         .arg(single() ? propertyRefusedMessage(p.name, p.value)
                                       : QStringLiteral("the camera %1 refused %2 %3")
                                             .arg(s.camera, p.name)
                                             .arg(p.value)));
    }
}

std::optional<ExitCode> GrabRun::startAll() {
    const std::optional<std::size_t> refused = m_station.startAll(pace());
    if (!refused)
        return std::nullopt;
    const QString mode = triggerModeName(m_o.mode);
    const QString key = m_station[*refused].key();
    const QString error = startRefusedMessage(key, mode);
    return fail(m_o, m_output, ExitStartRefused, error,
                {{QStringLiteral("camera"), key}, {QStringLiteral("mode"), mode}},
                QStringLiteral("lxcam: %1 (see --verbose)\n").arg(error));
}

// The progress line is a grab of one camera's (with its recording's figures).
LoopOutcome GrabRun::loop(const std::function<bool()>& interrupted) {
    ProgressLine progress(m_o.progress && !m_o.verbose && single());
    if (m_recording)
        progress.setDetail([r = m_recording](double elapsedSeconds) {
            return recordingProgress(r->status(), elapsedSeconds);
        });
    const LoopOutcome outcome = m_station.run(
        pace(),
        [&progress](std::int64_t frames, double seconds, std::optional<std::int64_t> triggers) {
            progress.update(frames, seconds, triggers);
        },
        interrupted);
    progress.finish();
    return outcome;
}

// The cameras first; then the frames still queued are written (unless a stop signal comes
// while they drain after a grab that ended by itself), and the files synced.
void GrabRun::finishCameras(bool interruptedAlready, const std::function<bool()>& interrupted) {
    m_station.releaseAll();
    if (!m_recording)
        return;
    const RecordingEnd end =
        finishRecording(*m_recording, m_o, m_output, interruptedAlready, interrupted);
    m_recorded = end.status;
    m_drainInterrupted = end.interrupted;
    if (!m_recorded.error.isEmpty()) {
        m_output.err(QStringLiteral("lxcam: %1\n").arg(m_recorded.error));
        m_outputFailed = true;
    }
}

// Why the pool holds no frame of the camera, once its first frame showed the size; or empty.
QString GrabRun::poolTooSmall() const {
    for (const GrabCamera& camera : m_cameras) {
        if (camera.every && camera.every->poolHoldsNoFrame())
            return poolHoldsNoFrame(m_recorded.poolBytes, camera.every->firstFormat());
    }
    return {};
}

// Checks the save targets, then opens, sets properties, starts in the requested trigger mode,
// receives, then stops, closes and deletes in the host's order; the summary goes out also when
// the frames fell short. The recording, when startRecording makes one, takes the frames that
// --save-every or record keep; it is started once the targets are known to be fine.
ExitCode runGrabWith(const Options& o, const CameraModule& module, const Output& output,
                     const std::function<bool()>& interrupted,
                     const RecordingStarter& startRecording) {
    QByteArray saveFormat;
    if (const std::optional<ExitCode> failed = checkTargets(o, module, output, saveFormat))
        return *failed;
    std::unique_ptr<Recording> recording;
    if (startRecording) {
        QString error;
        recording = startRecording(&error);
        if (!recording)
            return fail(o, output, ExitUsage, error);
    }
    ExitCode code = ExitOk;
    {
        GrabRun run(o, module, output, recording.get());
        code = run.run(saveFormat, interrupted);
    }
    if (recording)
        recording->removeIfEmpty();
    return code;
}

ExitCode runGrab(const Options& o, const CameraModule& module, const Output& output,
                 const std::function<bool()>& interrupted) {
    if (o.saveDir.isEmpty())
        return runGrabWith(o, module, output, interrupted, {});
    if (const QString problem = poolProblem(o); !problem.isEmpty())
        return fail(o, output, ExitUsage, problem);
    return runGrabWith(o, module, output, interrupted, [&o](QString* error) {
        return Recording::start(saveEveryRecording(o), error);
    });
}

}  // namespace lxcam
