#include "Commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

#include "CommandParts.h"
#include "ListDetails.h"
#include "contract/CameraNames.h"
#include "host/HostMessages.h"
#include "host/StandInControl.h"

namespace lxcam {

QString familyName(std::int32_t family) {
    return CameraTypeNames.value(family, QStringLiteral("family(%1)").arg(family));
}

QString numberedKeys(const QStringList& keys) {
    if (keys.isEmpty())
        return QStringLiteral("  (no cameras)\n");
    QString text;
    for (int i = 0; i < keys.size(); ++i)
        text += QStringLiteral("%1  %2\n").arg(i + 1, 3).arg(keys[i]);
    return text;
}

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
              const QJsonObject& details, const QString& stderrText) {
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
    return fail(o, output, ExitDeviceFile, deviceFileMessage(error),
                {{QStringLiteral("deviceFileError"), error}});
}

ExitCode failNoCameraObject(const Options& o, const Output& output, const CameraModule& module) {
    return fail(o, output, ExitModule, noCameraObjectMessage(module.path()),
                {{QStringLiteral("module"), module.path()}});
}

// Whether key names a simulated camera of the stand-in, whose line 0 the tool can pulse. With
// a stand-in that cannot tell, every camera counts as one.
bool isSimulatedCamera(const StandInControl& control, const QString& key) {
    return control.hasLine0(key).value_or(true);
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
    CameraSession session(module, sessionSettings(o));
    HostCamera& camera = session.camera();
    if (!camera.get())
        return failNoCameraObject(o, output, module);
    const QStringList keys = camera->IEnumCameras();
    camera.release();
    if (deviceFileUnusable && keys.isEmpty())
        return ExitDeviceFile;
    const std::vector<DeviceDetails> details =
        o.longList ? deviceDetails(module) : std::vector<DeviceDetails>{};

    if (o.json) {
        const QString sdk = module.sdkLibraryPath();
        QJsonObject json{{QStringLiteral("module"), module.path()},
                         {QStringLiteral("family"), familyName(o.family)},
                         {QStringLiteral("cameras"), QJsonArray::fromStringList(keys)},
                         {QStringLiteral("sdkLibrary"), sdk.isEmpty() ? QJsonValue() : sdk}};
        if (o.longList)
            json.insert(QStringLiteral("devices"), detailsJson(keys, details));
        output.out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) +
                   QLatin1Char('\n'));
    } else {
        output.out(QStringLiteral("%1 module %2: %3 camera%4\n")
                       .arg(familyName(o.family), module.path())
                       .arg(keys.size())
                       .arg(keys.size() == 1 ? QString() : QStringLiteral("s")) +
                   (o.longList ? detailedKeys(keys, details) : numberedKeys(keys)));
        // On stderr, so that what reads the list on stdout sees the lines it always saw.
        output.err(sdkLibraryLine(module));
    }
    return deviceFileUnusable ? ExitDeviceFile : ExitOk;
}

// What each camera of the grab that o asks for composes.
Composition consumersFor(const Options& o) {
    Composition c;
    c.frameLimit = o.frames.value_or(0);
    c.keepLast = !o.savePath.isEmpty();
    // record keeps every frame
    c.every = o.command == Command::Record ? 1 : o.saveEvery;
    return c;
}

SessionSettings sessionSettings(const Options& o) {
    SessionSettings s;
    s.family = o.family;
    s.hostName = QStringLiteral("lxcam");
    s.timeoutMs = o.timeoutMs;
    s.frameLimit = o.frames.value_or(0);
    return s;
}

// The frame figures of one camera's summary, from its timing once the camera has stopped.
void fillFrameFigures(GrabSummary& s, const FrameTiming& frames) {
    const FrameTiming::Timing timing = frames.timing();
    const FrameFormat format = frames.lastFormat();
    s.frames = timing.frames;
    if (timing.frames >= 2) {
        const double span =
            std::chrono::duration<double>(timing.lastFrame - timing.firstFrame).count();
        s.fps = span > 0 ? static_cast<double>(timing.frames - 1) / span : 0.0;
        s.interval = intervalStats(timing.intervalsNs, timing.histogram, timing.minIntervalNs,
                                   timing.maxIntervalNs);
    }
    s.width = format.width;
    s.height = format.height;
    s.bitsPerPixel = format.bitsPerPixel;
    s.pixelFormat =
        PixelFormatNames.value(format.pixelFormat, QString::number(int{format.pixelFormat}));
    s.moduleFrameCount = frames.lastModuleFrameCount();
}

}  // namespace lxcam
