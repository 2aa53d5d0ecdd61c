#include "Commands.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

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

// Open, set properties, start in the requested trigger mode, receive, then stop, close and
// delete in the host's order; the summary goes out also when the frames fell short.
ExitCode runGrab(const Options& o, const CameraModule& module, const Output& output,
                 const std::function<bool()>& interrupted) {
    // Save targets are checked before the camera opens, so a run is not spent on frames that
    // cannot be written.
    QByteArray saveFormat;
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

    Host host(o, recorderConfig(o));
    CameraObject camera(module, &host.settings, &host.recorder);
    if (!camera.get())
        return failNoCameraObject(o, output, module);

    const QStringList keys = camera->IEnumCameras();
    const QString key = findCameraKey(o.camera, keys);
    if (key.isEmpty()) {
        const QString error = QStringLiteral("no camera with the key '%1'").arg(o.camera);
        return fail(
            o, output, ExitNoCamera, error,
            {{QStringLiteral("camera"), o.camera},
             {QStringLiteral("cameras"), QJsonArray::fromStringList(keys)}},
            QStringLiteral("lxcam: %1; cameras present:\n%2").arg(error, numberedKeys(keys)));
    }
    host.settings.strCameraKey = key;
    const StandInControl control(module);

    // The pulses would go nowhere: say so instead of reporting them as missed triggers.
    const bool pulsing = o.mode == TriggerMode::Hardware && o.lineRate;
    if (pulsing) {
        if (!control.canPulseLine0()) {
            return fail(o, output, ExitUsage,
                        QStringLiteral("--line-rate: this SDK has no simulated line to pulse "
                                       "(only the SDK stand-in has); without --line-rate the "
                                       "camera's own line 0 is awaited"));
        }
        if (!isSimulatedCamera(control, key)) {
            return fail(o, output, ExitUsage,
                        QStringLiteral("--line-rate: %1 is not a simulated camera, so its line 0 "
                                       "cannot be pulsed from here; without --line-rate its own "
                                       "line 0 is awaited")
                            .arg(key));
        }
    }

    const std::int64_t openedAt = epochMs();
    if (camera->IOpenCamera() != 1) {
        const QString error = QStringLiteral("the camera %1 refused to open").arg(key);
        const std::optional<QString> reason = control.refusalSince(key, openedAt);
        QString text = QStringLiteral("lxcam: %1 (see --verbose)\n").arg(error);
        if (reason)
            text += QStringLiteral("lxcam: the camera is %1\n").arg(*reason);
        return fail(o, output, ExitOpenRefused, error,
                    {{QStringLiteral("camera"), key},
                     {QStringLiteral("refusal"), reason ? QJsonValue(*reason) : QJsonValue()}},
                    text);
    }

    GrabSummary summary;
    summary.camera = key;
    summary.family = familyName(o.family);
    summary.mode = triggerModeName(o.mode);
    summary.properties = applyProperties(o, *camera.get());
    for (const PropertyOutcome& p : summary.properties) {
        if (!p.accepted) {
            output.err(
                QStringLiteral("lxcam: the camera refused %1 %2\n").arg(p.name).arg(p.value));
        }
    }

    LoopPlan plan;
    plan.frames = o.frames;
    plan.seconds = o.seconds;
    plan.timeoutMs = o.timeoutMs;
    switch (o.mode) {
        case TriggerMode::FreeRun:
            camera->m_eGrabMode = GrabModeFreeRun;
            break;
        case TriggerMode::Hardware:
            camera->m_eGrabMode = GrabModeHardwareTrigger;
            break;
        case TriggerMode::Software:
            // IStartCamera sets no trigger feature for this mode: one snap before the start
            // switches the camera to the software trigger (that trigger, fired while not
            // grabbing, is ignored), so that no free-running frame slips in.
            camera->m_eGrabMode = GrabModeSoftwareTrigger;
            camera->ISnapCamera();
            break;
    }
    if (camera->IStartCamera() != 1) {
        camera->ICloseCamera();
        const QString error =
            QStringLiteral("the camera %1 refused to start in %2 mode").arg(key, summary.mode);
        return fail(o, output, ExitStartRefused, error,
                    {{QStringLiteral("camera"), key}, {QStringLiteral("mode"), summary.mode}},
                    QStringLiteral("lxcam: %1 (see --verbose)\n").arg(error));
    }

    if (o.mode == TriggerMode::Software) {
        ICameraObject* cam = camera.get();
        plan.fire = [cam] { cam->ISnapCamera(); };
        plan.rateHz = o.triggerRate;
    } else if (pulsing) {
        plan.fire = [&control, &key] { control.pulseLine0(key); };
        plan.rateHz = o.lineRate;
    }

    bool outputFailed = false;
    QStringList savedEvery;
    auto writeSaves = [&]() -> bool {
        for (FrameCopy& frame : host.recorder.takeSaves()) {
            const QString path = QDir(o.saveDir).absoluteFilePath(
                QStringLiteral("frame_%1.png").arg(frame.index, 6, 10, QLatin1Char('0')));
            QString error;
            if (!savePng(frame, path, &error)) {
                output.err(QStringLiteral("lxcam: %1\n").arg(error));
                outputFailed = true;
            } else {
                savedEvery << path;
            }
            host.recorder.recycle(std::move(frame));
        }
        return !outputFailed;
    };

    plan.lost = [&control, &key] { return control.loss(key).has_value(); };
    plan.incomplete = [&control, &key]() -> std::int64_t {
        const std::optional<StreamStats> stats = control.streamStats(key);
        return stats ? stats->incomplete : 0;
    };
    const std::int64_t grabStartMs = epochMs();
    ProgressLine progress(o.progress && !o.verbose);
    const LoopOutcome outcome = runGrabLoop(host.recorder, plan, progress, writeSaves, interrupted);

    camera->IStopCamera();
    camera->ICloseCamera();
    camera.reset();
    writeSaves();  // frames queued while the loop ended
    // Asked after the close, so that a loss noticed while the loop gave up (a timeout, an
    // interrupt) still counts; a run that met its plan is not undone by a later loss.
    std::optional<StandInControl::Loss> loss;
    if (outcome.stopReason != QLatin1String("frames") &&
        outcome.stopReason != QLatin1String("seconds"))
        loss = control.loss(key);

    const FrameRecorder::Timing timing = host.recorder.timing();
    const FrameFormat format = host.recorder.lastFormat();
    summary.frames = timing.frames;
    summary.elapsedSeconds = outcome.elapsedSeconds;
    if (timing.frames >= 2) {
        const double span =
            std::chrono::duration<double>(timing.lastFrame - timing.firstFrame).count();
        summary.fps = span > 0 ? static_cast<double>(timing.frames - 1) / span : 0.0;
        summary.interval = intervalStats(timing.intervalsNs, timing.histogram, timing.minIntervalNs,
                                         timing.maxIntervalNs);
    }
    summary.width = format.width;
    summary.height = format.height;
    summary.bitsPerPixel = format.bitsPerPixel;
    summary.pixelFormat =
        PixelFormatNames.value(format.pixelFormat, QString::number(int{format.pixelFormat}));
    summary.moduleFrameCount = host.recorder.lastModuleFrameCount();
    summary.triggersSent = outcome.triggersSent;
    summary.stopReason = outcome.stopReason;
    if (loss) {
        summary.stopReason = QStringLiteral("lost");
        summary.loss =
            LossReport{timing.frames, static_cast<double>(loss->atMs - grabStartMs) / 1000.0};
    }
    summary.stream = control.streamStats(key);
    summary.saved = savedEvery;
    summary.savesSkipped = host.recorder.savesSkipped();
    summary.savesWithoutFormat = host.recorder.savesWithoutFormat();
    // A frame announced as None is a frame received, not a failed save: it says so and the
    // run goes on to its own exit code.
    const auto unformatted = [&](const QString& which) {
        output.err(QStringLiteral("lxcam: %1 announced as None (%2 bits per pixel): no "
                                  "layout to save by, not saved\n")
                       .arg(which)
                       .arg(format.bitsPerPixel));
    };
    if (summary.savesWithoutFormat > 0) {
        unformatted(QStringLiteral("%1 of the frames to save %2")
                        .arg(summary.savesWithoutFormat)
                        .arg(summary.savesWithoutFormat == 1 ? QStringLiteral("was")
                                                             : QStringLiteral("were")));
    }

    if (summary.triggersSent && summary.stream && summary.stream->incomplete > 0) {
        output.err(QStringLiteral("lxcam: %1 of the %2 triggers brought an incomplete frame, "
                                  "which the SDK does not deliver\n")
                       .arg(summary.stream->incomplete)
                       .arg(*summary.triggersSent));
    }
    if (!o.saveDir.isEmpty() && timing.frames == 0)
        output.err(
            QStringLiteral("lxcam: no frame arrived, so nothing was saved in %1\n").arg(o.saveDir));
    if (!o.savePath.isEmpty()) {
        FrameCopy last;
        QString error;
        const QString path = QFileInfo(o.savePath).absoluteFilePath();
        if (timing.frames > 0 && format.pixelFormat == None) {
            unformatted(QStringLiteral("the last frame was"));
            ++summary.savesWithoutFormat;
        } else if (!host.recorder.takeLastFrame(last)) {
            if (timing.frames > 0) {
                output.err(QStringLiteral("lxcam: the last frame could not be copied\n"));
                outputFailed = true;
            } else {
                output.err(QStringLiteral("lxcam: no frame arrived, so nothing was saved to %1\n")
                               .arg(path));
            }
        } else if (const QString unfit = formatHoldsFrames(saveFormat, last.format.pixelFormat);
                   !unfit.isEmpty()) {
            output.err(QStringLiteral("lxcam: %1 not saved: %2\n").arg(path, unfit));
            outputFailed = true;
        } else if (!saveImage(last, path, saveFormat, &error)) {
            output.err(QStringLiteral("lxcam: %1\n").arg(error));
            outputFailed = true;
        } else {
            summary.saved << path;
        }
    }

    output.out(o.json ? QString::fromUtf8(summaryJson(summary)) + QLatin1Char('\n')
                      : summaryText(summary));

    if (summary.loss) {
        output.err(QStringLiteral("lxcam: %1\n").arg(lossText(*summary.loss)));
        return ExitCameraLost;
    }
    if (outcome.stopReason == QLatin1String("interrupted"))
        return ExitInterrupted;
    const bool timedOut = outcome.stopReason == QLatin1String("timeout");
    if (timedOut) {
        output.err(timing.frames == 0
                       ? QStringLiteral("lxcam: no frame within %1 ms\n").arg(o.timeoutMs)
                       : QStringLiteral("lxcam: frames stopped coming (%1 ms without the one "
                                        "due)\n")
                             .arg(o.timeoutMs));
    } else if (timing.frames == 0) {  // a run shorter than the first frame is no success either
        output.err(QStringLiteral("lxcam: no frame within the run\n"));
    }
    // Nothing pulses the line of a simulated camera unless the tool does.
    if (timing.frames == 0 && o.mode == TriggerMode::Hardware && !o.lineRate &&
        control.canPulseLine0() && isSimulatedCamera(control, key)) {
        output.err(
            QStringLiteral("lxcam: nothing pulses the line 0 of a simulated camera "
                           "unless asked: add --line-rate HZ\n"));
    }
    if (timedOut || timing.frames == 0)
        return ExitNoFrame;
    if (outputFailed)
        return ExitOutputFailed;
    for (const PropertyOutcome& p : summary.properties) {
        if (!p.accepted)
            return ExitPropertyRefused;
    }
    return ExitOk;
}

}  // namespace lxcam
