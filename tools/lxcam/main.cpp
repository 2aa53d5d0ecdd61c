// lxcam: drives one camera through a camera module, the way the host application does.

#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <memory>

#include "CameraModule.h"
#include "Commands.h"
#include "MessageLog.h"
#include "Options.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onSignal(int) {
    g_interrupted = 1;
}

// A first Ctrl-C asks the grab to stop cleanly (stop, close, delete, summary); the handler
// then steps aside so that a second one ends the process at once.
void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lxcam"));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const lxcam::ParsedArguments parsed = lxcam::parseArguments(arguments);
    const lxcam::Options& options = parsed.options;
    if (!parsed.error.isEmpty()) {
        write(stderr, QStringLiteral("lxcam: %1\nTry 'lxcam --help'.\n").arg(parsed.error));
        return lxcam::ExitUsage;
    }
    if (options.command == lxcam::Command::Help) {
        write(stdout, lxcam::helpText());
        return lxcam::ExitOk;
    }

    QString error;
    if (!lxcam::installMessageLog(options.verbose, options.logFile, &error)) {
        write(stderr, QStringLiteral("lxcam: %1\n").arg(error));
        return lxcam::ExitOutputFailed;
    }

    const QString modulePath =
        !options.modulePath.isEmpty()
            ? options.modulePath
            : lxcam::modulePathInFolder(
                  options.pluginDir.isEmpty() ? lxcam::defaultPluginDir() : options.pluginDir,
                  options.family);
    if (options.command == lxcam::Command::Version)
        write(stdout, QStringLiteral("lxcam " LXCAM_VERSION "\n"));
    const std::unique_ptr<lxcam::CameraModule> module =
        lxcam::CameraModule::load(modulePath, &error);
    if (options.command == lxcam::Command::Version) {
        // The version stands; a module that cannot be loaded only leaves the SDK unknown.
        write(stdout, module ? lxcam::sdkLibraryLine(*module)
                             : QStringLiteral("SDK library: unknown (%1)\n").arg(error));
        return lxcam::ExitOk;
    }
    if (!module) {
        write(stderr, QStringLiteral("lxcam: %1\n").arg(error));
        return lxcam::ExitModule;
    }

    const lxcam::Output output{[](const QString& text) { write(stdout, text); },
                               [](const QString& text) { write(stderr, text); }};
    if (options.command == lxcam::Command::List)
        return lxcam::runList(options, *module, output);

    installSignalHandlers();
    return lxcam::runGrab(options, *module, output, [] { return g_interrupted != 0; });
}
