#include "ViewerOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cmath>
#include <limits>
#include <utility>

#include "host/ModuleOptions.h"

namespace lxview {

namespace {

// The three texts go in by a single arg() call, so a value that itself contains %3 is not taken
// for a place marker. For --gain abc the text starts "--gain: 'abc' is not".
QString invalid(const char* option, const QString& value, const char* wanted) {
    return QStringLiteral("%1: '%2' is not %3")
        .arg(QLatin1String(option), value, QLatin1String(wanted));
}

// Both bounds are inclusive. The base is fixed at 10, so 0x10 is refused and 010 reads as ten;
// empty text and numbers too large for 64 bits clear ok.
std::optional<std::int64_t> wholeNumber(const QString& text, std::int64_t min, std::int64_t max) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// The range is checked in 64 bits before the cast, so 2147483648 is refused instead of wrapping to
// a negative number.
std::optional<std::int32_t> int32Of(const QString& text) {
    const auto value = wholeNumber(text, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
    return value ? std::optional<std::int32_t>(static_cast<std::int32_t>(*value)) : std::nullopt;
}

// Names match exactly, case included; free is accepted as a short form of free-run.
std::optional<TriggerMode> modeOf(const QString& name) {
    if (name == QLatin1String("free-run") || name == QLatin1String("free"))
        return TriggerMode::FreeRun;
    if (name == QLatin1String("software"))
        return TriggerMode::Software;
    if (name == QLatin1String("hardware"))
        return TriggerMode::Hardware;
    return std::nullopt;
}

// Seconds above 0, at most kMaxQuitAfterSeconds, as whole milliseconds (a NaN or an infinity
// is no duration).
std::optional<int> quitAfterMsOf(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxQuitAfterSeconds)
        return std::nullopt;
    // The result has to fit an int: 2073600 seconds, the limit the error text gives, make
    // 2073600000 ms, below the 32-bit maximum of 2147483647. 1.5 becomes 1500.
    return static_cast<int>(std::lround(seconds * 1000));
}

// Members are initialised in the order they are declared, so parser has to stay first: the help
// and version options are registered with it, and returned by it, while the members below are
// being built.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    // The third argument, a name for the value, is what makes an option take one; start, report
    // and verbose have none and are plain flags.
    QCommandLineOption module{QLatin1String(lxcam::kModuleOption),
                              QStringLiteral("The camera module file."), QStringLiteral("file")};
    QCommandLineOption plugins{QLatin1String(lxcam::kPluginsOption),
                               QStringLiteral("The folder of the camera modules."),
                               QStringLiteral("folder")};
    QCommandLineOption family{QLatin1String(lxcam::kFamilyOption),
                              QStringLiteral("The camera family code (140)."),
                              QStringLiteral("code")};
    QCommandLineOption camera{QStringLiteral("camera"),
                              QStringLiteral("Open this camera: its key or its number."),
                              QStringLiteral("camera")};
    QCommandLineOption start{QStringLiteral("start"),
                             QStringLiteral("Start grabbing once it is open.")};
    // The last argument is the default, so readValues() can convert the mode without asking
    // whether it was given.
    QCommandLineOption mode{QStringLiteral("mode"),
                            QStringLiteral("free-run, software or hardware (as lxcam takes them)."),
                            QStringLiteral("mode"), QStringLiteral("free-run")};
    QCommandLineOption exposure{QStringLiteral("exposure"),
                                QStringLiteral("Set the exposure time once it is open."),
                                QStringLiteral("value")};
    QCommandLineOption gain{QStringLiteral("gain"), QStringLiteral("Set the gain once it is open."),
                            QStringLiteral("value")};
    QCommandLineOption quitAfter{QStringLiteral("quit-after"),
                                 QStringLiteral("Close the window after this many seconds."),
                                 QStringLiteral("seconds")};
    QCommandLineOption report{QStringLiteral("report"),
                              QStringLiteral("On quitting, print the counters as JSON.")};
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("Also write the log to stderr.")};

    Parser() {
        parser.setApplicationDescription(
            QStringLiteral("Live viewer for the cameras of a camera module."));
        // An option declared above but not listed here would be refused by parse() as unknown.
        parser.addOptions({module, plugins, family, camera, start, mode, exposure, gain, quitAfter,
                           report, verbose});
    }
};

// The values of the options that take one; an empty text on return means all were usable.
QString readValues(const Parser& p, ViewerOptions& o) {
    const QCommandLineParser& parser = p.parser;
    // An option that was not given reads as empty text here, so the checks below use isSet() to
    // tell it from one given an empty value.
    o.modulePath = parser.value(p.module);
    o.pluginDir = parser.value(p.plugins);
    o.camera = parser.value(p.camera);
    // In this order: the first that fails is the one reported.
    const QString moduleErrors[] = {
        parser.isSet(p.module) ? lxcam::checkModulePath(o.modulePath) : QString(),
        parser.isSet(p.plugins) ? lxcam::checkPluginDir(o.pluginDir) : QString(),
        parser.isSet(p.camera) && o.camera.isEmpty()
            ? QStringLiteral("--camera wants a camera key or the number in the list")
            : QString(),
        lxcam::checkModuleSource(o.modulePath, o.pluginDir),
        parser.isSet(p.family) ? lxcam::readFamily(parser.value(p.family), o.family) : QString()};
    // All the checks have already run while the array was built, so readFamily() is handed
    // o.family even if an earlier check failed; only the choice of the reported error follows the
    // order.
    for (const QString& error : moduleErrors) {
        if (!error.isEmpty())
            return error;
    }
    const auto mode = modeOf(parser.value(p.mode));
    if (!mode)
        return invalid("--mode", parser.value(p.mode), "one of free-run, software, hardware");
    o.mode = *mode;
    // The references reach into the parser and the options, so assigning to value sets o.exposure
    // or o.gain directly.
    struct Property {
        const char* name;
        const QCommandLineOption& option;
        std::optional<std::int32_t>& value;
    };
    for (const Property& property :
         {Property{"--exposure", p.exposure, o.exposure}, Property{"--gain", p.gain, o.gain}}) {
        // An option left out keeps its field as it was.
        if (!parser.isSet(property.option))
            continue;
        // Text such as 12ms leaves the field empty, which is how the next line knows to report it.
        property.value = int32Of(parser.value(property.option));
        if (!property.value)
            return invalid(property.name, parser.value(property.option),
                           "a whole number from -2147483648 to 2147483647");
    }
    if (parser.isSet(p.quitAfter)) {
        o.quitAfterMs = quitAfterMsOf(parser.value(p.quitAfter));
        if (!o.quitAfterMs)
            return invalid("--quit-after", parser.value(p.quitAfter),
                           "a duration above 0 of at most 24 days (2073600 seconds)");
    }
    return {};
}

// Qt's help text names the program by the path it was started with: a build folder's, in
// the manual page that help2man makes from this text. The synopsis names the program only.
QString helpTextOf(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    const QString startedAs =
        QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0) + QLatin1Char(' ');
    if (text.startsWith(startedAs))
        text.replace(0, startedAs.size(), QStringLiteral("Usage: lxcam-view "));
    return text;
}

}  // namespace

// Reads the command line, arguments[0] being the program (as QCoreApplication::arguments()
// gives it, without the options Qt took). Never exits: --help and --version come back as
// flags, and a bad argument as an error text that names it, for the caller to print.
ParsedViewerOptions parseViewerOptions(const QStringList& arguments) {
    ParsedViewerOptions result;
    Parser p;
    result.helpText = helpTextOf(p.parser);
    if (!p.parser.parse(arguments)) {
        // "Unknown option 'x'." and the like, which the caller ends with its own words.
        result.error = p.parser.errorText();
        result.unknownOption = !p.parser.unknownOptionNames().isEmpty();
        if (result.error.endsWith(QLatin1Char('.')))
            result.error.chop(1);
        return result;
    }
    ViewerOptions& o = result.options;
    o.help = p.parser.isSet(p.help);
    o.version = p.parser.isSet(p.version);
    if (o.help || o.version)
        return result;
    if (const QStringList extra = p.parser.positionalArguments(); !extra.isEmpty()) {
        result.error =
            QStringLiteral("unexpected argument '%1': the viewer takes options only").arg(extra[0]);
        return result;
    }
    result.error = readValues(p, o);
    o.start = p.parser.isSet(p.start);
    o.report = p.parser.isSet(p.report);
    o.verbose = p.parser.isSet(p.verbose);
    return result;
}

}  // namespace lxview
