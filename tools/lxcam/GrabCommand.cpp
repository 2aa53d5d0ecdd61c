// The grab command, a step at a time.

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <optional>

#include "CameraNames.h"
#include "CommandParts.h"
#include "GrabSession.h"
#include "HostCamera.h"
#include "HostMessages.h"
#include "Progress.h"
#include "SaveTarget.h"
#include "StandInControl.h"

namespace lxcam {

namespace {

// Save targets are checked before the camera opens, so a run is not spent on frames that
// cannot be written; so is the device file, without which there are no simulated cameras.
std::optional<ExitCode> checkTargets(const Options& o, const CameraModule& module,
                                     const Output& output, QByteArray& saveFormat) {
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

// One grab, from the camera object to the exit code; each step a member, in the host's order.
class GrabRun {
public:
    GrabRun(const Options& o, const CameraModule& module, const Output& output,
            Recording* recording)
        : m_o(o),
          m_module(module),
          m_output(output),
          m_recording(recording),
          m_host(o, recorderConfig(o, recording)),
          m_camera(module, &m_host.settings, &m_host.recorder),
          m_control(module) {}

    ExitCode run(const QByteArray& saveFormat, const std::function<bool()>& interrupted) {
        if (!m_camera.get())
            return failNoCameraObject(m_o, m_output, m_module);
        if (const std::optional<ExitCode> failed = findCamera())
            return *failed;
        if (const std::optional<ExitCode> failed = checkLinePulse())
            return *failed;
        if (const std::optional<ExitCode> failed = open())
            return *failed;
        setProperties();
        if (const std::optional<ExitCode> failed = start())
            return *failed;
        const std::int64_t grabStartMs = epochMs();
        const LoopOutcome outcome = loop(interrupted);
        finishCamera(outcome.stopReason == StopReason::Interrupted, interrupted);
        if (!m_poolTooSmall.isEmpty())
            return fail(m_o, m_output, ExitUsage, m_poolTooSmall);
        summarize(outcome, grabStartMs);
        reportSaves();
        reportRecording(m_recorded, m_o, m_output);
        saveLast(saveFormat);
        m_output.out(m_o.json ? QString::fromUtf8(summaryJson(m_summary)) + QLatin1Char('\n')
                              : summaryText(m_summary));
        return exitCode(m_drainInterrupted ? StopReason::Interrupted : outcome.stopReason);
    }

private:
    bool pulsing() const { return m_o.mode == TriggerMode::Hardware && m_o.lineRate.has_value(); }

    std::optional<ExitCode> findCamera() {
        const QStringList keys = m_camera->IEnumCameras();
        m_key = findCameraKey(m_o.camera, keys);
        if (!m_key.isEmpty()) {
            m_host.settings.strCameraKey = m_key;
            return std::nullopt;
        }
        const QString error = noCameraMessage(m_o.camera);
        return fail(
            m_o, m_output, ExitNoCamera, error,
            {{QStringLiteral("camera"), m_o.camera},
             {QStringLiteral("cameras"), QJsonArray::fromStringList(keys)}},
            QStringLiteral("lxcam: %1; cameras present:\n%2").arg(error, numberedKeys(keys)));
    }

    // The pulses would go nowhere: say so instead of reporting them as missed triggers.
    std::optional<ExitCode> checkLinePulse() const {
        if (!pulsing())
            return std::nullopt;
        if (!m_control.canPulseLine0()) {
            return fail(m_o, m_output, ExitUsage,
                        QStringLiteral("--line-rate: this SDK has no simulated line to pulse "
                                       "(only the SDK stand-in has); without --line-rate the "
                                       "camera's own line 0 is awaited"));
        }
        if (!isSimulatedCamera(m_control, m_key)) {
            return fail(m_o, m_output, ExitUsage,
                        QStringLiteral("--line-rate: %1 is not a simulated camera, so its line 0 "
                                       "cannot be pulsed from here; without --line-rate its own "
                                       "line 0 is awaited")
                            .arg(m_key));
        }
        return std::nullopt;
    }

    std::optional<ExitCode> open() {
        const std::int64_t openedAt = epochMs();
        if (m_camera->IOpenCamera() == 1)
            return std::nullopt;
        const QString error = openRefusedMessage(m_key);
        const std::optional<QString> reason = m_control.refusalSince(m_key, openedAt);
        QString text = QStringLiteral("lxcam: %1 (see --verbose)\n").arg(error);
        if (reason)
            text += QStringLiteral("lxcam: the camera is %1\n").arg(*reason);
        return fail(m_o, m_output, ExitOpenRefused, error,
                    {{QStringLiteral("camera"), m_key},
                     {QStringLiteral("refusal"), reason ? QJsonValue(*reason) : QJsonValue()}},
                    text);
    }

    void setProperties() {
        m_summary.camera = m_key;
        m_summary.family = familyName(m_o.family);
        m_summary.mode = triggerModeName(m_o.mode);
        m_summary.properties = applyProperties(m_o, *m_camera.get());
        for (const PropertyOutcome& p : m_summary.properties) {
            if (!p.accepted) {
                m_output.err(
                    QStringLiteral("lxcam: %1\n").arg(propertyRefusedMessage(p.name, p.value)));
            }
        }
    }

    std::optional<ExitCode> start() {
        if (startInMode(*m_camera.get(), m_o.mode))
            return std::nullopt;
        m_camera->ICloseCamera();
        const QString error = startRefusedMessage(m_key, m_summary.mode);
        return fail(m_o, m_output, ExitStartRefused, error,
                    {{QStringLiteral("camera"), m_key}, {QStringLiteral("mode"), m_summary.mode}},
                    QStringLiteral("lxcam: %1 (see --verbose)\n").arg(error));
    }

    LoopPlan plan() const {
        LoopPlan plan;
        plan.frames = m_o.frames;
        plan.seconds = m_o.seconds;
        plan.timeoutMs = m_o.timeoutMs;
        if (m_o.mode == TriggerMode::Software) {
            ICameraObject* cam = m_camera.get();
            plan.fire = [cam] { cam->ISnapCamera(); };
            plan.rateHz = m_o.triggerRate;
        } else if (pulsing()) {
            plan.fire = [this] { m_control.pulseLine0(m_key); };
            plan.rateHz = m_o.lineRate;
        }
        plan.lost = [this] { return m_control.loss(m_key).has_value(); };
        plan.incomplete = [this]() -> std::int64_t {
            const std::optional<StreamStats> stats = m_control.streamStats(m_key);
            return stats ? stats->incomplete : 0;
        };
        return plan;
    }

    LoopOutcome loop(const std::function<bool()>& interrupted) {
        ProgressLine progress(m_o.progress && !m_o.verbose);
        if (m_recording)
            progress.setDetail([r = m_recording](double elapsedSeconds) {
                return recordingProgress(r->status(), elapsedSeconds);
            });
        return runGrabLoop(
            m_host.recorder, plan(), progress, [this] { return writeSaves(); }, interrupted);
    }

    // False once a frame could not be written (the recording has stopped), or the first frame
    // showed that the pool cannot hold one (m_poolTooSmall).
    bool writeSaves() {
        if (!m_recording)
            return true;
        if (!m_frameSizeChecked && m_host.recorder.progress().frames > 0) {
            m_frameSizeChecked = true;
            m_poolTooSmall =
                poolHoldsNoFrame(m_recording->status().poolBytes, m_host.recorder.lastFormat());
        }
        return m_poolTooSmall.isEmpty() && !m_recording->failed();
    }

    // The camera first; then the frames still queued are written (unless a stop signal comes
    // while they drain after a grab that ended by itself),
    // and the files synced.
    void finishCamera(bool interruptedAlready, const std::function<bool()>& interrupted) {
        m_camera.release();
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

    void summarize(const LoopOutcome& outcome, std::int64_t grabStartMs) {
        // Asked after the close, so that a loss noticed while the loop gave up (a timeout, an
        // interrupt) still counts; a run that met its plan is not undone by a later loss.
        std::optional<StandInControl::Loss> loss;
        if (!planMet(outcome.stopReason))
            loss = m_control.loss(m_key);

        const FrameRecorder::Timing timing = m_host.recorder.timing();
        m_format = m_host.recorder.lastFormat();
        m_frames = timing.frames;
        GrabSummary& s = m_summary;
        fillFrameFigures(s, m_host.recorder);
        s.elapsedSeconds = outcome.elapsedSeconds;
        s.triggersSent = outcome.triggersSent;
        s.stopReason = m_drainInterrupted ? StopReason::Interrupted : outcome.stopReason;
        if (loss) {
            s.stopReason = StopReason::Lost;
            s.loss =
                LossReport{timing.frames, static_cast<double>(loss->atMs - grabStartMs) / 1000.0};
        }
        s.stream = m_control.streamStats(m_key);
        if (m_recording && m_o.command == Command::Record) {
            s.recording = recordingReport(m_o, m_recorded);
        } else if (m_recording) {
            s.saved = m_recorded.files;
            s.savesSkipped = m_recorded.dropped;
            s.savesDue = m_frames / m_o.saveEvery;
        }
        s.savesWithoutFormat = m_host.recorder.savesWithoutFormat();
    }

    // A frame announced as None is a frame received, not a failed save: it says so and the
    // run goes on to its own exit code.
    void unformatted(const QString& which) const {
        m_output.err(QStringLiteral("lxcam: %1 announced as None (%2 bits per pixel): no "
                                    "layout to save by, not saved\n")
                         .arg(which)
                         .arg(m_format.bitsPerPixel));
    }

    // The notes on frames that were not saved, or not delivered, before the summary.
    void reportSaves() const {
        const GrabSummary& s = m_summary;
        if (s.savesWithoutFormat > 0) {
            unformatted(QStringLiteral("%1 of the frames to save %2")
                            .arg(s.savesWithoutFormat)
                            .arg(s.savesWithoutFormat == 1 ? QStringLiteral("was")
                                                           : QStringLiteral("were")));
        }
        if (s.triggersSent && s.stream && s.stream->incomplete > 0) {
            m_output.err(QStringLiteral("lxcam: %1 of the %2 triggers brought an incomplete "
                                        "frame, which the SDK does not deliver\n")
                             .arg(s.stream->incomplete)
                             .arg(*s.triggersSent));
        }
        if (!m_o.saveDir.isEmpty() && m_frames == 0) {
            m_output.err(QStringLiteral("lxcam: no frame arrived, so nothing was saved in %1\n")
                             .arg(m_o.saveDir));
        } else if (!m_o.saveDir.isEmpty() && m_frames < m_o.saveEvery) {
            m_output.err(QStringLiteral("lxcam: %1 %2, fewer than --save-every %3, so nothing "
                                        "was saved in %4\n")
                             .arg(m_frames)
                             .arg(m_frames == 1 ? QStringLiteral("frame arrived")
                                                : QStringLiteral("frames arrived"))
                             .arg(m_o.saveEvery)
                             .arg(m_o.saveDir));
        }
    }

    // --save: the last frame, in the format its suffix picked.
    void saveLast(const QByteArray& saveFormat) {
        if (m_o.savePath.isEmpty())
            return;
        FrameCopy last;
        QString error;
        const QString path = QFileInfo(m_o.savePath).absoluteFilePath();
        if (m_frames > 0 && m_format.pixelFormat == None) {
            unformatted(QStringLiteral("the last frame was"));
            ++m_summary.savesWithoutFormat;
        } else if (!m_host.recorder.takeLastFrame(last)) {
            if (m_frames > 0) {
                m_output.err(QStringLiteral("lxcam: the last frame could not be copied\n"));
                m_outputFailed = true;
            } else {
                m_output.err(QStringLiteral("lxcam: no frame arrived, so nothing was saved to %1\n")
                                 .arg(path));
            }
        } else if (const QString unfit = formatHoldsFrames(saveFormat, last.format.pixelFormat);
                   !unfit.isEmpty()) {
            m_output.err(QStringLiteral("lxcam: %1 not saved: %2\n").arg(path, unfit));
            m_outputFailed = true;
        } else if (!saveImage(last, path, saveFormat, &error)) {
            m_output.err(QStringLiteral("lxcam: %1\n").arg(error));
            m_outputFailed = true;
        } else {
            m_summary.saved << path;
        }
    }

    // After the summary: the closing notes, and the exit code, the gravest reason first.
    ExitCode exitCode(StopReason loopStop) const {
        if (m_summary.loss) {
            m_output.err(QStringLiteral("lxcam: %1\n").arg(lossText(*m_summary.loss)));
            return ExitCameraLost;
        }
        if (loopStop == StopReason::Interrupted)
            return ExitInterrupted;
        const bool timedOut = loopStop == StopReason::Timeout;
        if (timedOut) {
            m_output.err(m_frames == 0
                             ? QStringLiteral("lxcam: no frame within %1 ms\n").arg(m_o.timeoutMs)
                             : QStringLiteral("lxcam: frames stopped coming (%1 ms without the "
                                              "one due)\n")
                                   .arg(m_o.timeoutMs));
        } else if (m_frames == 0) {  // a run shorter than the first frame is no success either
            m_output.err(QStringLiteral("lxcam: no frame within the run\n"));
        }
        // Nothing pulses the line of a simulated camera unless the tool does.
        if (m_frames == 0 && m_o.mode == TriggerMode::Hardware && !m_o.lineRate &&
            m_control.canPulseLine0() && isSimulatedCamera(m_control, m_key)) {
            m_output.err(
                QStringLiteral("lxcam: nothing pulses the line 0 of a simulated camera "
                               "unless asked: add --line-rate HZ\n"));
        }
        if (timedOut || m_frames == 0)
            return ExitNoFrame;
        if (m_outputFailed)
            return ExitOutputFailed;
        if (m_recorded.dropped > 0)
            return ExitNotRecorded;
        for (const PropertyOutcome& p : m_summary.properties) {
            if (!p.accepted)
                return ExitPropertyRefused;
        }
        return ExitOk;
    }

    const Options& m_o;
    const CameraModule& m_module;
    const Output& m_output;
    Recording* const m_recording;     // record's frames, or --save-every's; may be null
    RecordingStatus m_recorded;       // what it wrote, once finished
    bool m_drainInterrupted = false;  // a stop signal came while the pool drained
    bool m_frameSizeChecked = false;
    QString m_poolTooSmall;  // why the pool holds no frame of this camera
    // The record and notification object outlive the camera object: a host's duty.
    Host m_host;
    HostCamera m_camera;
    const StandInControl m_control;
    QString m_key;
    GrabSummary m_summary;
    FrameFormat m_format;
    std::int64_t m_frames = 0;
    bool m_outputFailed = false;
};

}  // namespace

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
    if (o.cameras.size() > 1)
        return runStation(o, module, output, interrupted);
    std::unique_ptr<Recording> recording;
    if (startRecording) {
        QString error;
        recording = startRecording(&error);
        if (!recording)
            return fail(o, output, ExitUsage, error);
    }
    GrabRun run(o, module, output, recording.get());
    const ExitCode code = run.run(saveFormat, interrupted);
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
