#include "Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>
#include <cmath>
#include <limits>

#include "ModuleOptions.h"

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

QString invalid(const char* option, const QString& value, const char* wanted) {
    return QStringLiteral("%1: '%2' is not %3")
        .arg(QLatin1String(option), value, QLatin1String(wanted));
}

// The heading an option is listed under in the help.
enum class Section { Module, Output, Grab, Record };

enum class Kind {
    Flag,       // --name
    Value,      // --name V or --name=V
    TwoValues,  // --save-every K DIR or --save-every=K DIR
    HelpOnly,   // listed in the help, read before the table is asked (--version, --)
};

using Handler = QString (*)(Options&, const QString&);

// One option: how it is read, what it does and how the help lists it. This table is the one
// list of lxcam's options; the parser and the help text both come from it.
struct OptionSpec {
    const char* name;       // as typed, with its dashes
    const char* valueName;  // the value(s) the help shows, or empty
    Kind kind;
    Section section;
    bool grabOnly;
    Handler handle;    // reads the value (empty for a flag); answers an error text or nothing
    const char* help;  // its lines in the help, '\n' between them
};

QString setFlag(bool Options::*flag, bool value, Options& o) {
    o.*flag = value;
    return {};
}

QString readMode(Options& o, const QString& v) {
    if (v == QLatin1String("free-run"))
        o.mode = TriggerMode::FreeRun;
    else if (v == QLatin1String("software"))
        o.mode = TriggerMode::Software;
    else if (v == QLatin1String("hardware"))
        o.mode = TriggerMode::Hardware;
    else
        return invalid("--mode", v, "one of free-run, software, hardware");
    return {};
}

QString readFrames(Options& o, const QString& v) {
    std::int64_t n = 0;
    if (!parseInt64(v, 1, std::numeric_limits<std::int64_t>::max(), n))
        return invalid("--frames", v, "a whole number from 1 to 9223372036854775807");
    o.frames = n;
    return {};
}

QString readSeconds(Options& o, const QString& v) {
    double s = 0;
    if (!parsePositive(v, kMaxSeconds, s))
        return invalid("--seconds", v, "a duration above 0 of at most 30 days");
    o.seconds = s;
    return {};
}

QString readTimeout(Options& o, const QString& v) {
    std::int64_t ms = 0;
    if (!parseInt64(v, 1, kMaxTimeoutMs, ms))
        return invalid("--timeout", v, "milliseconds from 1 to 86400000");
    o.timeoutMs = static_cast<std::int32_t>(ms);
    return {};
}

QString readRate(const char* option, std::optional<double>& rate, const QString& v) {
    double hz = 0;
    if (!parsePositive(v, kMaxRateHz, hz))
        return invalid(option, v, "a rate above 0 of at most 10000 Hz");
    rate = hz;
    return {};
}

QString readInt32(const char* option, std::optional<std::int32_t>& out, const QString& v) {
    std::int32_t value = 0;
    if (!parseInt32(v, value))
        return invalid(option, v, "a whole number from -2147483648 to 2147483647");
    out = value;
    return {};
}

QString readPath(const char* wanted, QString& out, const QString& v) {
    out = v;
    return v.isEmpty() ? QLatin1String(wanted) : QString();
}

// --save-every's two values.
QString readSaveEvery(Options& o, const QString& count, const QString& dir) {
    if (!parseInt64(count, 1, std::numeric_limits<std::int32_t>::max(), o.saveEvery))
        return invalid("--save-every", count, "a whole number from 1 to 2147483647");
    if (dir.isEmpty())
        return QStringLiteral("--save-every wants a folder after K");
    o.saveDir = dir;
    return {};
}

using K = Kind;
using S = Section;

const OptionSpec kOptions[] = {
    {"--module", "PATH", K::Value, S::Module, false,
     [](Options& o, const QString& v) {
         o.modulePath = v;
         return lxcam::checkModulePath(v);
     },
     "load this module file"},
    {"--plugins", "DIR", K::Value, S::Module, false,
     [](Options& o, const QString& v) {
         o.pluginDir = v;
         return lxcam::checkPluginDir(v);
     },
     "plug-in folder (default: the installed one, else ../plugins)"},
    {"--family", "CODE", K::Value, S::Module, false,
     [](Options& o, const QString& v) { return lxcam::readFamily(v, o.family); },
     "camera-family code (default 140): the module is\n"
     "DIR/lxCam_CODE.so, the code goes into the settings record\n"
     "and names the family in the output"},
    {"--json", "", K::Flag, S::Output, false,
     [](Options& o, const QString&) { return setFlag(&Options::json, true, o); },
     "print the result as one JSON object"},
    {"--verbose", "", K::Flag, S::Output, false,
     [](Options& o, const QString&) { return setFlag(&Options::verbose, true, o); },
     "show the module's log lines on stderr"},
    {"--log", "FILE", K::Value, S::Output, false,
     [](Options& o, const QString& v) { return readPath("--log wants a file path", o.logFile, v); },
     "write the module's log lines to FILE"},
    {"--no-progress", "", K::Flag, S::Output, false,
     [](Options& o, const QString&) { return setFlag(&Options::progress, false, o); },
     "no progress line (it is shown only on a terminal)"},
    {"--long", "", K::Flag, S::Output, false,
     [](Options& o, const QString&) { return setFlag(&Options::longList, true, o); },
     "list: each camera's transport, address, size and pixel format"},
    {"--version", "", K::HelpOnly, S::Output, false, nullptr,
     "print the version and the SDK library the module runs on"},
    {"--mode", "M", K::Value, S::Grab, true, readMode, "free-run (default), software or hardware"},
    {"--frames", "N", K::Value, S::Grab, true, readFrames,
     "stop after N frames (default 100 without --seconds)"},
    {"--seconds", "S", K::Value, S::Grab, true, readSeconds,
     "stop after S seconds (with --frames: whichever comes first)"},
    {"--timeout", "MS", K::Value, S::Grab, true, readTimeout,
     "longest wait for an expected frame (default 3000)"},
    {"--trigger-rate", "HZ", K::Value, S::Grab, true,
     [](Options& o, const QString& v) { return readRate("--trigger-rate", o.triggerRate, v); },
     "software mode: fire triggers at this rate; without it\n"
     "each trigger waits for the frame of the one before"},
    {"--line-rate", "HZ", K::Value, S::Grab, true,
     [](Options& o, const QString& v) { return readRate("--line-rate", o.lineRate, v); },
     "hardware mode: pulse input line 0 of a simulated camera at\n"
     "this rate (refused for other cameras); without it the\n"
     "camera's own line is awaited"},
    {"--exposure", "V", K::Value, S::Grab, true,
     [](Options& o, const QString& v) { return readInt32("--exposure", o.exposure, v); },
     "set the exposure time (camera units) before grabbing"},
    {"--gain", "V", K::Value, S::Grab, true,
     [](Options& o, const QString& v) { return readInt32("--gain", o.gain, v); },
     "set the gain (camera units) before grabbing"},
    {"--white-balance", "R,G,B", K::Value, S::Grab, true,
     [](Options& o, const QString& v) {
         WhiteBalance wb;
         QString error = parseWhiteBalance(v, wb);
         if (error.isEmpty())
             o.whiteBalance = wb;
         return error;
     },
     "set the three white-balance ratios before grabbing"},
    {"--save", "FILE", K::Value, S::Grab, true,
     [](Options& o, const QString& v) {
         return readPath("--save wants a file path", o.savePath, v);
     },
     "save the last frame; the suffix picks the format: png,\n"
     "tif (both keep 16 bits), bmp, jpg, ppm, pgm, webp"},
    {"--save-every", "K DIR", K::TwoValues, S::Grab, true, nullptr,
     "save every K-th frame as DIR/frame_NNNNNN.png"},
    {"--format", "F", K::Value, S::Record, true, readRecordFormat,
     "raw (default: the frames back to back in DIR/frames.raw),\n"
     "tiff or png (one file per frame)"},
    {"--buffer", "SIZE", K::Value, S::Record, true, readBufferSize,
     "frames waiting for the disk, at most (default 1G, or a\n"
     "quarter of the memory if less); K, M, G suffixes; also\n"
     "for --save-every"},
    {"--", "", K::HelpOnly, S::Grab, false, nullptr,
     "what follows is no option (a camera key may start with -)"},
};

// The option the parser reads under that name (with its dashes), or none.
const OptionSpec* findOption(const QString& name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.kind != Kind::HelpOnly && name == QLatin1String(spec.name))
            return &spec;
    }
    return nullptr;
}

// What the pre-pass leaves for QCommandLineParser, and what it found on the way.
struct PrePass {
    QStringList forwarded;  // the arguments up to the first error or --version
    QString error;          // the first argument the parser could not take, if any
    bool version = false;   // --version came before any such argument
    bool help = false;
};

// QCommandLineParser reads "--name V", "--name=V", options on either side of the command word
// and "--" as lxcam always did, but not all of lxcam's command line: it has no option with two
// values (--save-every K DIR), it goes on after an unknown option and reports the first missing
// value before any unknown option, words its errors its own way (and without the dashes the
// user typed), and would read on after --version. So this pass walks the arguments first, in
// order, with the same table: it stops at --version or at the first argument that cannot be
// read, and hands the parser --save-every as two "--save-every=" values, K then DIR.
PrePass prePass(const QStringList& arguments) {
    PrePass pass;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            pass.help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            pass.version = true;
            return pass;
        }
        if (arg == QLatin1String("--")) {
            pass.forwarded << arguments.mid(i);
            return pass;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
                pass.error = QStringLiteral("unknown option '%1'").arg(arg);
                return pass;
            }
            pass.forwarded << arg;
            continue;
        }
        const int eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        const OptionSpec* spec = findOption(name);
        if (!spec) {
            pass.error = QStringLiteral("unknown option '%1'").arg(name);
            return pass;
        }
        if (spec->kind == Kind::TwoValues) {
            QString count;
            if (eq >= 0)
                count = arg.mid(eq + 1);
            else if (i + 1 < arguments.size())
                count = arguments[++i];
            if (i + 1 >= arguments.size()) {
                pass.error = QStringLiteral("%1 wants K and DIR").arg(name);
                return pass;
            }
            pass.forwarded << name + QLatin1Char('=') + count
                           << name + QLatin1Char('=') + arguments[++i];
            continue;
        }
        if (spec->kind == Kind::Flag && eq >= 0) {
            pass.error = QStringLiteral("%1 takes no value").arg(name);
            return pass;
        }
        if (spec->kind == Kind::Value && eq < 0) {
            if (i + 1 >= arguments.size()) {
                pass.error = QStringLiteral("%1 wants a value").arg(name);
                return pass;
            }
            pass.forwarded << arg << arguments[++i];
            continue;
        }
        pass.forwarded << arg;
    }
    return pass;
}

// The table's options as the parser knows them.
void addOptions(QCommandLineParser& parser) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.kind == Kind::HelpOnly)
            continue;
        const QString name = QLatin1String(spec.name).mid(2);
        if (spec.kind == Kind::Flag)
            parser.addOption(QCommandLineOption(name));
        else
            parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    }
}

// Runs each option's handler in the order the options were given; the first error ends it.
QString readOptions(const QCommandLineParser& parser, Options& o, bool& sawGrabOption) {
    QHash<QString, int> taken;  // values read so far, per option
    const QStringList names = parser.optionNames();
    for (int n = 0; n < names.size(); ++n) {
        const QString& name = names[n];
        const OptionSpec* spec = findOption(QStringLiteral("--") + name);
        const QStringList values = parser.values(name);
        int& next = taken[name];
        QString error;
        if (spec->kind == Kind::TwoValues) {
            error = readSaveEvery(o, values.value(next), values.value(next + 1));
            next += 2;
            ++n;  // the DIR's own entry
        } else {
            error = spec->handle(o, spec->kind == Kind::Value ? values.value(next++) : QString());
        }
        if (!error.isEmpty())
            return error;
        sawGrabOption = sawGrabOption || spec->grabOnly;
    }
    return {};
}

// The command word and its argument.
QString readCommand(const QStringList& positional, Options& o) {
    if (positional.isEmpty())
        return {};
    const QString& command = positional.front();
    if (command == QLatin1String("list")) {
        o.command = Command::List;
    } else if (command == QLatin1String("grab")) {
        o.command = Command::Grab;
    } else if (command == QLatin1String("record")) {
        o.command = Command::Record;
    } else if (command == QLatin1String("help")) {
        o.command = Command::Help;
        return {};
    } else {
        return QStringLiteral("unknown command '%1'").arg(command);
    }
    if (o.command == Command::Grab) {
        o.cameras = positional.mid(1);
        o.camera = o.cameras.value(0);
        return {};
    }
    const int wanted = o.command == Command::Record ? 3 : 1;
    if (positional.size() > wanted)
        return QStringLiteral("unexpected argument '%1'").arg(positional[wanted]);
    if (o.command == Command::Record && positional.size() >= 2)
        o.camera = positional[1];
    if (o.command == Command::Record && positional.size() == 3)
        o.recordDir = positional[2];
    return {};
}

// A grab of several cameras: each camera once, and no save, whose file would be one camera's.
QString checkStationOptions(const Options& o) {
    for (int i = 1; i < o.cameras.size(); ++i) {
        if (o.cameras.indexOf(o.cameras[i]) < i)
            return QStringLiteral("camera '%1' given twice").arg(o.cameras[i]);
    }
    if (o.cameras.size() > 1 && (!o.savePath.isEmpty() || !o.saveDir.isEmpty()))
        return QStringLiteral("--save and --save-every apply to a grab of one camera");
    return {};
}

// Cross-option rules, checked once everything is read.
QString validate(Options& o, bool sawGrabOption) {
    if (o.command == Command::None)
        return QStringLiteral("no command given");
    const bool camera = o.command == Command::Grab || o.command == Command::Record;
    if (!camera && sawGrabOption)
        return QStringLiteral("grab options given to a command other than grab");
    if (QString conflict = lxcam::checkModuleSource(o.modulePath, o.pluginDir); !conflict.isEmpty())
        return conflict;
    if (o.longList && o.command != Command::List)
        return QStringLiteral("--long applies to list");
    if (!camera)
        return {};
    if (QString error = validateRecordOptions(o); !error.isEmpty())
        return error;
    if (o.camera.isEmpty())
        return QStringLiteral("grab wants a camera key or the number that list shows");
    if (QString station = checkStationOptions(o); !station.isEmpty())
        return station;
    if (o.triggerRate && o.mode != TriggerMode::Software)
        return QStringLiteral("--trigger-rate applies to --mode software");
    if (o.lineRate && o.mode != TriggerMode::Hardware)
        return QStringLiteral("--line-rate applies to --mode hardware");
    if (!o.frames && !o.seconds)
        o.frames = 100;
    return {};
}

// The help's lines for one section: the option and its values, its text from column 24.
QString helpSection(Section section) {
    QString text;
    for (const OptionSpec& spec : kOptions) {
        if (spec.section != section)
            continue;
        QString synopsis = QLatin1String(spec.name);
        if (*spec.valueName)
            synopsis += QLatin1Char(' ') + QLatin1String(spec.valueName);
        const QStringList lines = QString::fromLatin1(spec.help).split(QLatin1Char('\n'));
        text += QStringLiteral("  %1  %2\n").arg(synopsis.leftJustified(19), lines.front());
        for (int i = 1; i < lines.size(); ++i)
            text += QString(23, QLatin1Char(' ')) + lines[i] + QLatin1Char('\n');
    }
    return text;
}

}  // namespace

// Reads the command line without the program name. Options may stand before or after the
// command, as "--name value" or "--name=value"; "--save-every" takes two values, K and DIR.
// After "--" every argument is positional (a camera key that starts with "-"). The first
// argument that cannot be read is the one reported, and nothing after --version is read.
// Never exits: a bad argument comes back as an error text for the caller to print.
ParsedArguments parseArguments(const QStringList& arguments) {
    ParsedArguments result;
    Options& o = result.options;
    const PrePass pass = prePass(arguments);
    QCommandLineParser parser;
    addOptions(parser);
    // The pre-pass let through only what the parser reads without complaint.
    parser.parse(QStringList{QStringLiteral("lxcam")} + pass.forwarded);
    bool sawGrabOption = false;
    result.error = readOptions(parser, o, sawGrabOption);
    if (result.error.isEmpty())
        result.error = pass.error;
    if (!result.error.isEmpty())
        return result;
    if (pass.version) {
        o.command = Command::Version;
        return result;
    }
    if (pass.help) {
        o.command = Command::Help;
        return result;
    }
    result.error = readCommand(parser.positionalArguments(), o);
    if (result.error.isEmpty() && o.command != Command::Help)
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
               "Usage: lxcam [options] list [--long]\n"
               "       lxcam [options] grab KEY|N [KEY|N ...] [grab options]\n"
               "       lxcam [options] record KEY|N DIR [grab options] [record options]\n"
               "\n"
               "Loads a camera module the way the host application does (by file, resolving\n"
               "Camera_Create and Camera_Delete) and drives cameras through it.\n"
               "\n"
               "Commands:\n"
               "  list                 the camera keys the module reports, numbered\n"
               "  grab KEY|N           grab from the camera with that key (\"<model> <serial>\",\n"
               "                       quoted) or number N of list, then print a summary\n"
               "  grab KEY|N KEY|N ... grab from several cameras at once, fired together (one\n"
               "                       pulse per trigger line, a software trigger to each); the\n"
               "                       summary adds the station: complete and incomplete sets\n"
               "  record KEY|N DIR     grab as grab does and write every frame into the folder\n"
               "                       DIR (made if missing), indexed in DIR/frames.jsonl\n"
               "\n"
               "Module:\n") +
           helpSection(Section::Module) + QStringLiteral("\nOutput:\n") +
           helpSection(Section::Output) + QStringLiteral("\nGrab options:\n") +
           helpSection(Section::Grab) + QStringLiteral("\nRecord options:\n") +
           helpSection(Section::Record) +
           QStringLiteral(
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
               "  11 frames not recorded (record, --save-every: the pool was full)\n"
               "  129 hung up (SIGHUP)   130 interrupted (Ctrl-C)   143 terminated (SIGTERM)\n"
               "With --json a run that ends before its result prints {\"error\": ..., "
               "\"exitCode\": N}.\n");
}

}  // namespace lxcam
