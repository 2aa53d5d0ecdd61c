// lxcam-view: a live viewer for the cameras of a camera module, loaded as the host loads it.

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "LogCollector.h"
#include "MainWindow.h"
#include "ViewerOptions.h"
#include "host/CameraModule.h"
#include "host/ModuleOptions.h"
#include "host/StopSignals.h"

namespace {

int g_signalSocket[2] = {-1, -1};

// Runs in the signal handler: only a write to the socket.
void wakeEventLoop(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalSocket[0], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP (the terminal went away) close the window as its close button
// would (camera stopped and closed, --report printed): the handler only writes to a socket that
// the event loop watches.
void closeOnSignals(QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalSocket) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalSocket[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_signalSocket[1], &byte, 1);
        notifier->setEnabled(false);
        window.close();
    });
    lxcam::installStopSignals(wakeEventLoop);  // a second signal ends the process at once
}

double cpuSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e6;
}

// One line of JSON on stdout: what the window counted, and the process's CPU time and peak
// memory, for benchmarks and scripted checks.
void printReport(const lxview::MainWindow& window, double seconds) {
    const lxview::ViewerCounters c = window.counters();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    QJsonObject json{{QStringLiteral("received"), double(c.received)},
                     {QStringLiteral("displayed"), double(c.displayed)},
                     {QStringLiteral("fps"), c.sessionFps},
                     {QStringLiteral("seconds"), seconds},
                     {QStringLiteral("cpuSeconds"), cpuSeconds(usage)},
                     {QStringLiteral("maxRssKiB"), double(usage.ru_maxrss)},
                     {QStringLiteral("lost"), c.lost},
                     {QStringLiteral("banner"), window.bannerText()}};
    const QByteArray line = QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

void nameTheApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("lxcam-view"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LXCAM_VERSION));
}

// A bad option ends with 2, --help and --version print and end with 0: the answer for main
// to return, or none.
std::optional<int> answerAtOnce(const lxview::ParsedViewerOptions& parsed) {
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "lxcam-view: %s; see --help\n", qPrintable(parsed.error));
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(qPrintable(parsed.helpText), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("lxcam-view %s\n", LXCAM_VERSION);
        return 0;
    }
    return std::nullopt;
}

// --help, --version and a bad option need no display: they are answered before the window's
// application starts, which aborts without one. Qt's own options (-platform and the like) are
// known only to that application: a command line with an option unknown here is read again
// once it has taken its own.
std::optional<int> answerWithoutDisplay(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    nameTheApplication();
    const lxview::ParsedViewerOptions parsed =
        lxview::parseViewerOptions(QCoreApplication::arguments());
    if (parsed.unknownOption)
        return std::nullopt;
    return answerAtOnce(parsed);
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = answerWithoutDisplay(argc, argv))
        return *answered;
    QApplication app(argc, argv);
    nameTheApplication();

    const lxview::ParsedViewerOptions parsed =
        lxview::parseViewerOptions(QApplication::arguments());
    const lxview::ViewerOptions& options = parsed.options;
    if (const std::optional<int> answered = answerAtOnce(parsed))
        return *answered;

    lxview::logcollector::install(options.verbose);
    const QString modulePath =
        lxcam::chosenModulePath(options.modulePath, options.pluginDir, options.family);
    QString error;
    std::unique_ptr<lxcam::CameraModule> module = lxcam::CameraModule::load(modulePath, &error);

    lxview::MainWindow window(std::move(module), error, options.family);
    window.show();
    closeOnSignals(window);
    if (!options.camera.isEmpty() && window.openCamera(options.camera)) {
        if (options.exposure)
            window.setCameraProperty(PropExposureTime, *options.exposure);
        if (options.gain)
            window.setCameraProperty(PropGain, *options.gain);
        if (options.start)
            window.startStreaming(options.mode);
    }

    QElapsedTimer running;
    running.start();
    if (options.quitAfterMs)
        QTimer::singleShot(*options.quitAfterMs, &window, [&] { window.close(); });
    const int code = app.exec();
    if (options.report)
        printReport(window, running.elapsed() / 1000.0);
    // As lxcam: 129 after SIGHUP, 130 after SIGINT, 143 after SIGTERM.
    return lxcam::stopSignal() != 0 ? lxcam::signalExitCode(lxcam::stopSignal()) : code;
}
