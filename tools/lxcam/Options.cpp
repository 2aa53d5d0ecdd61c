#include "Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>

#include "OptionTable.h"
#include "host/ModuleOptions.h"

namespace lxcam {

namespace {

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
        const OptionRow* row = findOption(name);
        if (!row) {
            pass.error = QStringLiteral("unknown option '%1'").arg(name);
            return pass;
        }
        if (row->kind == Kind::TwoValues) {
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
        if (row->kind == Kind::Flag && eq >= 0) {
            pass.error = QStringLiteral("%1 takes no value").arg(name);
            return pass;
        }
        if (row->kind == Kind::Value && eq < 0) {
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
    for (const OptionRow& row : optionRows()) {
        if (row.kind == Kind::HelpOnly)
            continue;
        const QString name = QLatin1String(row.name).mid(2);
        if (row.kind == Kind::Flag)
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
        const OptionRow* row = findOption(QStringLiteral("--") + name);
        const QStringList values = parser.values(name);
        int& next = taken[name];
        QString error;
        if (row->kind == Kind::TwoValues) {
            error = readSaveEvery(o, values.value(next), values.value(next + 1));
            next += 2;
            ++n;  // the DIR's own entry
        } else {
            error = row->handle(o, row->kind == Kind::Value ? values.value(next++) : QString());
        }
        if (!error.isEmpty())
            return error;
        sawGrabOption = sawGrabOption || row->grabOnly;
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
    for (const OptionRow& row : optionRows()) {
        if (row.section != section)
            continue;
        QString synopsis = QLatin1String(row.name);
        if (*row.valueName)
            synopsis += QLatin1Char(' ') + QLatin1String(row.valueName);
        const QStringList lines = QString::fromLatin1(row.help).split(QLatin1Char('\n'));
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
    const int end = arguments.indexOf(QStringLiteral("--"));
    result.jsonAsked = arguments.mid(0, end).contains(QStringLiteral("--json"));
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
