#include "Options.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace lxcam {

namespace {

// Beyond these the request is a typo rather than a plan; they also keep every derived time
// and count far from overflow.
constexpr double kMaxSeconds = 30.0 * 24 * 3600;
constexpr double kMaxRateHz = 10000.0;
constexpr std::int32_t kMaxTimeoutMs = 24 * 3600 * 1000;

bool parseInt64(const QString& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value < min || value > max)
        return false;
    out = value;
    return true;
}

bool parseInt32(const QString& text, std::int32_t& out) {
    std::int64_t value = 0;
    if (!parseInt64(text, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), value))
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool parsePositive(const QString& text, double max, double& out) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0 || value > max)
        return false;
    out = value;
    return true;
}

QString parseWhiteBalance(const QString& text, WhiteBalance& out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return QStringLiteral("--white-balance wants three ratios R,G,B, got '%1'").arg(text);
    std::uint32_t values[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::int64_t value = 0;
        if (!parseInt64(parts[i].trimmed(), 0, std::numeric_limits<std::uint32_t>::max(), value))
            return QStringLiteral("--white-balance: '%1' is not a ratio from 0 to 4294967295")
                .arg(parts[i]);
        values[i] = static_cast<std::uint32_t>(value);
    }
    out = {values[0], values[1], values[2]};
    return {};
}

using Handler = std::function<QString(Options&, const QString&)>;

struct OptionEntry {
    const char* name;
    bool takesValue;
    bool grabOnly;
    Handler handle;
};

QString invalid(const char* option, const QString& value, const char* wanted) {
    return QStringLiteral("%1: '%2' is not %3")
        .arg(QLatin1String(option), value, QLatin1String(wanted));
}

const std::vector<OptionEntry>& optionTable() {
    static const std::vector<OptionEntry> table = {
        {"--module", true, false,
         [](Options& o, const QString& v) {
             o.modulePath = v;
             return v.isEmpty() ? QStringLiteral("--module wants a file path") : QString();
         }},
        {"--plugins", true, false,
         [](Options& o, const QString& v) {
             o.pluginDir = v;
             return v.isEmpty() ? QStringLiteral("--plugins wants a folder") : QString();
         }},
        {"--family", true, false,
         [](Options& o, const QString& v) {
             std::int64_t code = 0;
             if (!parseInt64(v, 1, std::numeric_limits<std::int32_t>::max(), code))
                 return invalid("--family", v,
                                "a camera-family code from 1 to 2147483647, such as 140");
             o.family = static_cast<std::int32_t>(code);
             return QString();
         }},
        {"--verbose", false, false,
         [](Options& o, const QString&) {
             o.verbose = true;
             return QString();
         }},
        {"--log", true, false,
         [](Options& o, const QString& v) {
             o.logFile = v;
             return v.isEmpty() ? QStringLiteral("--log wants a file path") : QString();
         }},
        {"--json", false, false,
         [](Options& o, const QString&) {
             o.json = true;
             return QString();
         }},
        {"--no-progress", false, false,
         [](Options& o, const QString&) {
             o.progress = false;
             return QString();
         }},
        {"--mode", true, true,
         [](Options& o, const QString& v) {
             if (v == QLatin1String("free-run"))
                 o.mode = TriggerMode::FreeRun;
             else if (v == QLatin1String("software"))
                 o.mode = TriggerMode::Software;
             else if (v == QLatin1String("hardware"))
                 o.mode = TriggerMode::Hardware;
             else
                 return invalid("--mode", v, "one of free-run, software, hardware");
             return QString();
         }},
        {"--frames", true, true,
         [](Options& o, const QString& v) {
             std::int64_t n = 0;
             if (!parseInt64(v, 1, std::numeric_limits<std::int64_t>::max(), n))
                 return invalid("--frames", v, "a whole number from 1 to 9223372036854775807");
             o.frames = n;
             return QString();
         }},
        {"--seconds", true, true,
         [](Options& o, const QString& v) {
             double s = 0;
             if (!parsePositive(v, kMaxSeconds, s))
                 return invalid("--seconds", v, "a duration above 0 of at most 30 days");
             o.seconds = s;
             return QString();
         }},
        {"--timeout", true, true,
         [](Options& o, const QString& v) {
             std::int64_t ms = 0;
             if (!parseInt64(v, 1, kMaxTimeoutMs, ms))
                 return invalid("--timeout", v, "milliseconds from 1 to 86400000");
             o.timeoutMs = static_cast<std::int32_t>(ms);
             return QString();
         }},
        {"--trigger-rate", true, true,
         [](Options& o, const QString& v) {
             double hz = 0;
             if (!parsePositive(v, kMaxRateHz, hz))
                 return invalid("--trigger-rate", v, "a rate above 0 of at most 10000 Hz");
             o.triggerRate = hz;
             return QString();
         }},
        {"--line-rate", true, true,
         [](Options& o, const QString& v) {
             double hz = 0;
             if (!parsePositive(v, kMaxRateHz, hz))
                 return invalid("--line-rate", v, "a rate above 0 of at most 10000 Hz");
             o.lineRate = hz;
             return QString();
         }},
        {"--exposure", true, true,
         [](Options& o, const QString& v) {
             std::int32_t value = 0;
             if (!parseInt32(v, value))
                 return invalid("--exposure", v, "a whole number from -2147483648 to 2147483647");
             o.exposure = value;
             return QString();
         }},
        {"--gain", true, true,
         [](Options& o, const QString& v) {
             std::int32_t value = 0;
             if (!parseInt32(v, value))
                 return invalid("--gain", v, "a whole number from -2147483648 to 2147483647");
             o.gain = value;
             return QString();
         }},
        {"--white-balance", true, true,
         [](Options& o, const QString& v) {
             WhiteBalance wb;
             QString error = parseWhiteBalance(v, wb);
             if (error.isEmpty())
                 o.whiteBalance = wb;
             return error;
         }},
        {"--save", true, true,
         [](Options& o, const QString& v) {
             o.savePath = v;
             return v.isEmpty() ? QStringLiteral("--save wants a file path") : QString();
         }},
    };
    return table;
}

const OptionEntry* findOption(const QString& name) {
    for (const OptionEntry& entry : optionTable()) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

// Cross-option rules, checked once everything is read.
QString validate(Options& o, bool sawGrabOption) {
    if (o.command == Command::None)
        return QStringLiteral("no command given");
    if (o.command != Command::Grab && sawGrabOption)
        return QStringLiteral("grab options given to a command other than grab");
    if (!o.modulePath.isEmpty() && !o.pluginDir.isEmpty())
        return QStringLiteral("--module and --plugins exclude each other");
    if (o.command != Command::Grab)
        return {};
    if (o.camera.isEmpty())
        return QStringLiteral("grab wants a camera key or the number that list shows");
    if (o.triggerRate && o.mode != TriggerMode::Software)
        return QStringLiteral("--trigger-rate applies to --mode software");
    if (o.lineRate && o.mode != TriggerMode::Hardware)
        return QStringLiteral("--line-rate applies to --mode hardware");
    if (!o.frames && !o.seconds)
        o.frames = 100;
    return {};
}

}  // namespace

// Reads the command line without the program name. Options may stand before or after the
// command, as "--name value" or "--name=value"; "--save-every" takes two values, K and DIR.
// After "--" every argument is positional (a camera key that starts with "-").
// Never exits: a bad argument comes back as an error text for the caller to print.
ParsedArguments parseArguments(const QStringList& arguments) {
    ParsedArguments result;
    Options& o = result.options;
    QStringList positional;
    bool sawGrabOption = false;
    bool helpWanted = false;

    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            helpWanted = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            o.command = Command::Version;
            return result;
        }
        if (arg == QLatin1String("--")) {
            positional << arguments.mid(i + 1);
            break;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
                result.error = QStringLiteral("unknown option '%1'").arg(arg);
                return result;
            }
            positional << arg;
            continue;
        }

        const int eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        const bool inlineValue = eq >= 0;

        if (name == QLatin1String("--save-every")) {
            // Two values: "--save-every K DIR" or "--save-every=K DIR".
            QString count;
            if (inlineValue) {
                count = arg.mid(eq + 1);
            } else if (i + 1 < arguments.size()) {
                count = arguments[++i];
            }
            if (i + 1 >= arguments.size()) {
                result.error = QStringLiteral("--save-every wants K and DIR");
                return result;
            }
            const QString dir = arguments[++i];
            if (!parseInt64(count, 1, std::numeric_limits<std::int32_t>::max(), o.saveEvery)) {
                result.error =
                    invalid("--save-every", count, "a whole number from 1 to 2147483647");
                return result;
            }
            if (dir.isEmpty()) {
                result.error = QStringLiteral("--save-every wants a folder after K");
                return result;
            }
            o.saveDir = dir;
            sawGrabOption = true;
            continue;
        }

        const OptionEntry* entry = findOption(name);
        if (!entry) {
            result.error = QStringLiteral("unknown option '%1'").arg(name);
            return result;
        }
        QString value;
        if (entry->takesValue) {
            if (inlineValue) {
                value = arg.mid(eq + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                result.error = QStringLiteral("%1 wants a value").arg(name);
                return result;
            }
        } else if (inlineValue) {
            result.error = QStringLiteral("%1 takes no value").arg(name);
            return result;
        }
        const QString error = entry->handle(o, value);
        if (!error.isEmpty()) {
            result.error = error;
            return result;
        }
        sawGrabOption = sawGrabOption || entry->grabOnly;
    }

    if (helpWanted) {
        o.command = Command::Help;
        return result;
    }
    if (!positional.isEmpty()) {
        const QString& command = positional.front();
        if (command == QLatin1String("list")) {
            o.command = Command::List;
        } else if (command == QLatin1String("grab")) {
            o.command = Command::Grab;
        } else if (command == QLatin1String("help")) {
            o.command = Command::Help;
            return result;
        } else {
            result.error = QStringLiteral("unknown command '%1'").arg(command);
            return result;
        }
        const int wanted = o.command == Command::Grab ? 2 : 1;
        if (positional.size() > wanted) {
            result.error = QStringLiteral("unexpected argument '%1'").arg(positional[wanted]);
            return result;
        }
        if (o.command == Command::Grab && positional.size() == 2)
            o.camera = positional[1];
    }
    result.error = validate(o, sawGrabOption);
    return result;
}

QString triggerModeName(TriggerMode mode) {
    switch (mode) {
        case TriggerMode::FreeRun:
            return QStringLiteral("free-run");
        case TriggerMode::Software:
            return QStringLiteral("software");
        case TriggerMode::Hardware:
            return QStringLiteral("hardware");
    }
    return {};
}

QString helpText() {
    return QStringLiteral(
        "Usage: lxcam [options] list\n"
        "       lxcam [options] grab KEY|N [grab options]\n"
        "\n"
        "Loads a camera module the way the host application does (by file, resolving\n"
        "Camera_Create and Camera_Delete) and drives one camera through it.\n"
        "\n"
        "Commands:\n"
        "  list                 the camera keys the module reports, numbered\n"
        "  grab KEY|N           grab from the camera with that key (\"<model> <serial>\",\n"
        "                       quoted) or number N of list, then print a summary\n"
        "\n"
        "Module:\n"
        "  --module PATH        load this module file\n"
        "  --plugins DIR        plug-in folder (default: the installed one, else ../plugins)\n"
        "  --family CODE        camera-family code (default 140): the module is\n"
        "                       DIR/lxCam_CODE.so, the code goes into the settings record\n"
        "                       and names the family in the output\n"
        "\n"
        "Output:\n"
        "  --json               print the result as one JSON object\n"
        "  --verbose            show the module's log lines on stderr\n"
        "  --log FILE           write the module's log lines to FILE\n"
        "  --no-progress        no progress line (it is shown only on a terminal)\n"
        "  --version            print the version and the SDK library the module runs on\n"
        "\n"
        "Grab options:\n"
        "  --mode M             free-run (default), software or hardware\n"
        "  --frames N           stop after N frames (default 100 without --seconds)\n"
        "  --seconds S          stop after S seconds (with --frames: whichever comes first)\n"
        "  --timeout MS         longest wait for an expected frame (default 3000)\n"
        "  --trigger-rate HZ    software mode: fire triggers at this rate; without it\n"
        "                       each trigger waits for the frame of the one before\n"
        "  --line-rate HZ       hardware mode: pulse input line 0 of a simulated camera at\n"
        "                       this rate (refused for other cameras); without it the\n"
        "                       camera's own line is awaited\n"
        "  --exposure V         set the exposure time (camera units) before grabbing\n"
        "  --gain V             set the gain (camera units) before grabbing\n"
        "  --white-balance R,G,B  set the three white-balance ratios before grabbing\n"
        "  --save FILE          save the last frame; the suffix picks the format: png,\n"
        "                       tif (both keep 16 bits), bmp, jpg, ppm, pgm, webp\n"
        "  --save-every K DIR   save every K-th frame as DIR/frame_NNNNNN.png\n"
        "  --                   what follows is no option (a camera key may start with -)\n"
        "\n"
        "In trigger modes with --frames N exactly N triggers are sent; the summary shows\n"
        "triggers sent against frames received.\n"
        "\n"
        "Exit codes:\n"
        "  0 success            1 an image, the log or the output could not be written\n"
        "  2 bad arguments      3 module not found, not loadable or without the exports\n"
        "  4 no camera with that key            5 the camera refused to open\n"
        "  6 the camera refused to start        7 no frame (or too few) before the timeout\n"
        "  8 a property value was refused       9 the camera was lost during the grab\n"
        "  10 the SDK stand-in's device file (MVSIM_DEVICES) is unusable\n"
        "  129 hung up (SIGHUP)   130 interrupted (Ctrl-C)   143 terminated (SIGTERM)\n"
        "With --json a run that ends before its result prints {\"error\": ..., \"exitCode\": "
        "N}.\n");
}

}  // namespace lxcam
