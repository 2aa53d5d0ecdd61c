// lxcam: drives one camera through a camera module, the way the host application does.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QJsonObject>
#include <memory>

#include "Commands.h"
#include "Options.h"
#include "Summary.h"
#include "host/CameraModule.h"
#include "host/MessageLog.h"
#include "host/ModuleOptions.h"
#include "host/StopSignals.h"

namespace {

// Answers false, with errno set, when the text did not reach the stream in full.
bool write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    const auto size = static_cast<std::size_t>(bytes.size());
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, size, stream) == size;
    return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

// What went wrong with the first failed write to stdout; 0 while every write succeeded.
int g_stdoutError = 0;

void writeOut(const QString& text) {
    if (!write(stdout, text) && g_stdoutError == 0)
        g_stdoutError = errno != 0 ? errno : EIO;
}

// Results that did not reach stdout (a full disk, a closed pipe) are a failure of their own. A
// log file that lost lines turns a success (or a refused property, which ranks below a failed
// write) into one.
int checkedExit(int code) {
    if (const QString logError = lxcam::logFileError(); !logError.isEmpty()) {
        write(stderr, QStringLiteral("lxcam: %1\n").arg(logError));
        if (code == lxcam::ExitOk || code == lxcam::ExitPropertyRefused)
            code = lxcam::ExitOutputFailed;
    }
    if (g_stdoutError == 0)
        return code;
    write(stderr, QStringLiteral("lxcam: cannot write the output: %1\n")
                      .arg(QString::fromLocal8Bit(std::strerror(g_stdoutError))));
    return lxcam::ExitOutputFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe shows as a failed write (EPIPE), reported, instead of ending the process
    // before the camera is stopped.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit (ulimit -f): the write that would pass it fails with EFBIG and
    // takes the failed-write path (the reason, the index exact), instead of SIGXFSZ ending the
    // process with a torn file and no word.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lxcam"));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const lxcam::ParsedArguments parsed = lxcam::parseArguments(arguments);
    const lxcam::Options& options = parsed.options;
    // Under --json every early end also comes as one object on stdout; a bad argument too, even
    // when --json stands after it and was never read.
    const bool json = options.json || parsed.jsonAsked;
    const auto fail = [json](lxcam::ExitCode code, const QString& error, const QJsonObject& details,
                             const QString& hint) {
        write(stderr, QStringLiteral("lxcam: %1\n%2").arg(error, hint));
        if (json)
            writeOut(lxcam::failureJson(code, error, details));
        return checkedExit(code);
    };
    if (!parsed.error.isEmpty())
        return fail(lxcam::ExitUsage, parsed.error, {}, QStringLiteral("Try 'lxcam --help'.\n"));
    if (options.command == lxcam::Command::Help) {
        writeOut(lxcam::helpText());
        return checkedExit(lxcam::ExitOk);
    }

    QString error;
    if (!lxcam::installMessageLog(options.verbose, options.logFile, &error))
        return fail(lxcam::ExitOutputFailed, error, {}, {});

    const QString modulePath =
        lxcam::chosenModulePath(options.modulePath, options.pluginDir, options.family);
    if (options.command == lxcam::Command::Version)
        writeOut(QStringLiteral("lxcam " LXCAM_VERSION "\n"));
    const std::unique_ptr<lxcam::CameraModule> module =
        lxcam::CameraModule::load(modulePath, &error);
    if (options.command == lxcam::Command::Version) {
        // The version stands; a module that cannot be loaded only leaves the SDK unknown.
        writeOut(module ? lxcam::sdkLibraryLine(*module)
                        : QStringLiteral("SDK library: unknown (%1)\n").arg(error));
        return checkedExit(lxcam::ExitOk);
    }
    if (!module)
        return fail(lxcam::ExitModule, error, {{QStringLiteral("module"), modulePath}}, {});

    const lxcam::Output output{writeOut, [](const QString& text) { write(stderr, text); }};
    if (options.command == lxcam::Command::List)
        return checkedExit(lxcam::runList(options, *module, output));

    // A signal ends the grab cleanly (stop, close, delete, summary); its exit code tells which
    // one it was (130, 143, 129).
    lxcam::installStopSignals();
    lxcam::holdStopSignals();  // the grab polls them
    const auto interrupted = [] { return lxcam::stopSignal() != 0; };
    int code = options.command == lxcam::Command::Record
                   ? lxcam::runRecord(options, *module, output, interrupted)
                   : lxcam::runGrab(options, *module, output, interrupted);
    if (code == lxcam::ExitInterrupted && lxcam::stopSignal() != 0)
        code = lxcam::signalExitCode(lxcam::stopSignal());
    return checkedExit(code);
}
