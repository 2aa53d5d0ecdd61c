#include "Commands.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <optional>

#include "CameraModule.h"
#include "CameraNames.h"
#include "CameraSettings.h"
#include "FrameRecorder.h"
#include "GrabSession.h"
#include "ICameraObject.h"
#include "Progress.h"
#include "SaveTarget.h"
#include "StandInControl.h"
#include "Summary.h"

namespace lxcam {

namespace {

QString familyName(std::int32_t family) {
    return CameraTypeNames.value(family, QStringLiteral("family(%1)").arg(family));
}

// The camera object, handed back to the module's Camera_Delete however the command ends.
class CameraObject {
public:
    CameraObject(const CameraModule& module, CameraSettings* settings, ICameraCallback* callback)
        : m_module(module), m_camera(module.create(settings, callback)) {}
    ~CameraObject() { reset(); }
    ICameraObject* operator->() const { return m_camera; }
    ICameraObject* get() const { return m_camera; }
    void reset() {
        if (m_camera)
            m_module.destroy(m_camera);
        m_camera = nullptr;
    }

    CameraObject(const CameraObject&) = delete;
    CameraObject& operator=(const CameraObject&) = delete;

private:
    const CameraModule& m_module;
    ICameraObject* m_camera;
};

QString numberedKeys(const QStringList& keys) {
    if (keys.isEmpty())
        return QStringLiteral("  (no cameras)\n");
    QString text;
    for (int i = 0; i < keys.size(); ++i)
        text += QStringLiteral("%1  %2\n").arg(i + 1, 3).arg(keys[i]);
    return text;
}

// The record and notification object outlive the camera object: a host's duty.
struct Host {
    CameraSettings settings;
    FrameRecorder recorder;
    Host(const Options& o, const FrameRecorder::Config& config) : recorder(config) {
        settings.eCameraType = static_cast<CameraType>(o.family);
        settings.strCameraName = QStringLiteral("lxcam");
        settings.nTimeoutMs = o.timeoutMs;
    }
};

std::vector<PropertyOutcome> applyProperties(const Options& o, ICameraObject& camera) {
    std::vector<PropertyOutcome> outcomes;
    auto set = [&](const char* name, CameraPropertyId id, std::int32_t value, qint64 shown) {
        CameraProperty property{id, value};
        outcomes.push_back({QLatin1String(name), shown, camera.ISetProperty(&property)});
    };
    if (o.exposure)
        set("exposure", PropExposureTime, *o.exposure, *o.exposure);
    if (o.gain)
        set("gain", PropGain, *o.gain, *o.gain);
    if (o.whiteBalance) {
        // The ratios travel in nValue's 32 bits unchanged.
        const WhiteBalance& wb = *o.whiteBalance;
        set("white-balance-red", PropBalanceRatioRed, static_cast<std::int32_t>(wb.red), wb.red);
        set("white-balance-green", PropBalanceRatioGreen, static_cast<std::int32_t>(wb.green),
            wb.green);
        set("white-balance-blue", PropBalanceRatioBlue, static_cast<std::int32_t>(wb.blue),
            wb.blue);
    }
    return outcomes;
}

// Ends a command before its result: "lxcam: <error>" on stderr (or stderrText, when it says
// more), and under --json the same as one object with the details on stdout.
ExitCode fail(const Options& o, const Output& output, ExitCode code, const QString& error,
              const QJsonObject& details = {}, const QString& stderrText = {}) {
    output.err(stderrText.isEmpty() ? QStringLiteral("lxcam: %1\n").arg(error) : stderrText);
    if (o.json)
        output.out(failureJson(code, error, details));
    return code;
}

// The reason the stand-in's device file was not used, or empty.
QString deviceFileError(const CameraModule& module) {
    return StandInControl(module).deviceFileError();
}

ExitCode failDeviceFile(const Options& o, const Output& output, const QString& error) {
    return fail(o, output, ExitDeviceFile,
                QStringLiteral("the simulated cameras' device file is unusable, so there are "
                               "none: %1")
                    .arg(error),
                {{QStringLiteral("deviceFileError"), error}});
}

ExitCode failNoCameraObject(const Options& o, const Output& output, const CameraModule& module) {
    return fail(o, output, ExitModule,
                QStringLiteral("the module created no camera object (Camera_Create of %1 "
                               "answered null)")
                    .arg(module.path()),
                {{QStringLiteral("module"), module.path()}});
}

// Whether key names a simulated camera of the stand-in, whose line 0 the tool can pulse. With
// a stand-in that cannot tell, every camera counts as one.
bool isSimulatedCamera(const StandInControl& control, const QString& key) {
    return control.hasLine0(key).value_or(true);
}

}  // namespace

QString findCameraKey(const QString& wanted, const QStringList& keys) {
    bool isNumber = false;
    const int number = wanted.toInt(&isNumber, 10);
    if (isNumber)
        return number >= 1 && number <= keys.size() ? keys[number - 1] : QString();
    const QStringList parts = wanted.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    for (const QString& key : keys) {
        const QStringList keyParts = key.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (keyParts.size() >= 2 && keyParts[0] == parts[0] && keyParts[1] == parts[1])
            return key;
    }
    return {};
}

// "SDK library: <file>\n", the SDK library the module runs on, as list and --version show it.
QString sdkLibraryLine(const CameraModule& module) {
    const QString sdk = module.sdkLibraryPath();
    return QStringLiteral("SDK library: %1\n")
        .arg(sdk.isEmpty() ? QStringLiteral("none (the module brought no MV_CC_ functions)") : sdk);
}

// Prints the keys that IEnumCameras answers, numbered from 1 (the numbers grab accepts). With an
// unusable device file the exit code says so; the cameras still there (GenICam ones) are listed
// in plain text, but no empty list that looks like a camera system without cameras.
ExitCode runList(const Options& o, const CameraModule& module, const Output& output) {
    // The reason goes out first; under --json the error object is the whole answer, in plain
    // text the cameras still there (GenICam ones) are listed after it.
    const QString deviceError = deviceFileError(module);
    const bool deviceFileUnusable = !deviceError.isEmpty();
    if (deviceFileUnusable) {
        failDeviceFile(o, output, deviceError);
        if (o.json)
            return ExitDeviceFile;
    }
    Host host(o, FrameRecorder::Config{});
    CameraObject camera(module, &host.settings, &host.recorder);
    if (!camera.get())
        return failNoCameraObject(o, output, module);
    const QStringList keys = camera->IEnumCameras();
    camera.reset();
    if (deviceFileUnusable && keys.isEmpty())
        return ExitDeviceFile;

    if (o.json) {
        const QString sdk = module.sdkLibraryPath();
        QJsonObject json{{QStringLiteral("module"), module.path()},
                         {QStringLiteral("family"), familyName(o.family)},
                         {QStringLiteral("cameras"), QJsonArray::fromStringList(keys)},
                         {QStringLiteral("sdkLibrary"), sdk.isEmpty() ? QJsonValue() : sdk}};
        output.out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) +
                   QLatin1Char('\n'));
    } else {
        output.out(QStringLiteral("%1 module %2: %3 camera%4\n")
                       .arg(familyName(o.family), module.path())
                       .arg(keys.size())
                       .arg(keys.size() == 1 ? QString() : QStringLiteral("s")) +
                   numberedKeys(keys));
        // On stderr, so that what reads the list on stdout sees the lines it always saw.
        output.err(sdkLibraryLine(module));
    }
    return deviceFileUnusable ? ExitDeviceFile : ExitOk;
}

// What the recorder keeps for the grab that o asks for: pixels are copied only for a save.
FrameRecorder::Config recorderConfig(const Options& o) {
    FrameRecorder::Config config;
    config.frameLimit = o.frames.value_or(0);
    config.keepLast = !o.savePath.isEmpty();
    config.saveEvery = o.saveEvery;
    return config;
}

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
    GrabRun(const Options& o, const CameraModule& module, const Output& output)
        : m_o(o),
          m_module(module),
          m_output(output),
          m_host(o, recorderConfig(o)),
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
        finishCamera();
        summarize(outcome, grabStartMs);
        reportSaves();
        saveLast(saveFormat);
        m_output.out(m_o.json ? QString::fromUtf8(summaryJson(m_summary)) + QLatin1Char('\n')
                              : summaryText(m_summary));
        return exitCode(outcome.stopReason);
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
        const QString error = QStringLiteral("no camera with the key '%1'").arg(m_o.camera);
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
        const QString error = QStringLiteral("the camera %1 refused to open").arg(m_key);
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
                    QStringLiteral("lxcam: the camera refused %1 %2\n").arg(p.name).arg(p.value));
            }
        }
    }

    std::optional<ExitCode> start() {
        switch (m_o.mode) {
            case TriggerMode::FreeRun:
                m_camera->m_eGrabMode = GrabModeFreeRun;
                break;
            case TriggerMode::Hardware:
                m_camera->m_eGrabMode = GrabModeHardwareTrigger;
                break;
            case TriggerMode::Software:
                // IStartCamera sets no trigger feature for this mode: one snap before the start
                // switches the camera to the software trigger (that trigger, fired while not
                // grabbing, is ignored), so that no free-running frame slips in.
                m_camera->m_eGrabMode = GrabModeSoftwareTrigger;
                m_camera->ISnapCamera();
                break;
        }
        if (m_camera->IStartCamera() == 1)
            return std::nullopt;
        m_camera->ICloseCamera();
        const QString error =
            QStringLiteral("the camera %1 refused to start in %2 mode").arg(m_key, m_summary.mode);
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
        return runGrabLoop(
            m_host.recorder, plan(), progress, [this] { return writeSaves(); }, interrupted);
    }

    // Writes the frames --save-every queued; false once a save has failed.
    bool writeSaves() {
        for (FrameCopy& frame : m_host.recorder.takeSaves()) {
            const QString path =
                QDir(m_o.saveDir)
                    .absoluteFilePath(
                        QStringLiteral("frame_%1.png").arg(frame.index, 6, 10, QLatin1Char('0')));
            QString error;
            if (!savePng(frame, path, &error)) {
                m_output.err(QStringLiteral("lxcam: %1\n").arg(error));
                m_outputFailed = true;
            } else {
                m_savedEvery << path;
            }
            m_host.recorder.recycle(std::move(frame));
        }
        return !m_outputFailed;
    }

    void finishCamera() {
        m_camera->IStopCamera();
        m_camera->ICloseCamera();
        m_camera.reset();
        writeSaves();  // frames queued while the loop ended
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
        s.frames = timing.frames;
        s.elapsedSeconds = outcome.elapsedSeconds;
        if (timing.frames >= 2) {
            const double span =
                std::chrono::duration<double>(timing.lastFrame - timing.firstFrame).count();
            s.fps = span > 0 ? static_cast<double>(timing.frames - 1) / span : 0.0;
            s.interval = intervalStats(timing.intervalsNs, timing.histogram, timing.minIntervalNs,
                                       timing.maxIntervalNs);
        }
        s.width = m_format.width;
        s.height = m_format.height;
        s.bitsPerPixel = m_format.bitsPerPixel;
        s.pixelFormat = PixelFormatNames.value(m_format.pixelFormat,
                                               QString::number(int{m_format.pixelFormat}));
        s.moduleFrameCount = m_host.recorder.lastModuleFrameCount();
        s.triggersSent = outcome.triggersSent;
        s.stopReason = outcome.stopReason;
        if (loss) {
            s.stopReason = StopReason::Lost;
            s.loss =
                LossReport{timing.frames, static_cast<double>(loss->atMs - grabStartMs) / 1000.0};
        }
        s.stream = m_control.streamStats(m_key);
        s.saved = m_savedEvery;
        s.savesSkipped = m_host.recorder.savesSkipped();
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
        if (!m_o.saveDir.isEmpty() && m_frames == 0)
            m_output.err(QStringLiteral("lxcam: no frame arrived, so nothing was saved in %1\n")
                             .arg(m_o.saveDir));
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
        for (const PropertyOutcome& p : m_summary.properties) {
            if (!p.accepted)
                return ExitPropertyRefused;
        }
        return ExitOk;
    }

    const Options& m_o;
    const CameraModule& m_module;
    const Output& m_output;
    // The record and notification object outlive the camera object: a host's duty.
    Host m_host;
    CameraObject m_camera;
    const StandInControl m_control;
    QString m_key;
    GrabSummary m_summary;
    FrameFormat m_format;
    std::int64_t m_frames = 0;
    bool m_outputFailed = false;
    QStringList m_savedEvery;
};

}  // namespace

// Checks the save targets, then opens, sets properties, starts in the requested trigger mode,
// receives, then stops, closes and deletes in the host's order; the summary goes out also when
// the frames fell short.
ExitCode runGrab(const Options& o, const CameraModule& module, const Output& output,
                 const std::function<bool()>& interrupted) {
    QByteArray saveFormat;
    if (const std::optional<ExitCode> failed = checkTargets(o, module, output, saveFormat))
        return *failed;
    GrabRun run(o, module, output);
    return run.run(saveFormat, interrupted);
}

}  // namespace lxcam
