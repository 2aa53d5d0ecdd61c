// lxcam-view: a live viewer for the cameras of a camera module, loaded as the host loads it.

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "CameraModule.h"
#include "LogCollector.h"
#include "MainWindow.h"

namespace {

int g_signalSocket[2] = {-1, -1};
volatile std::sig_atomic_t g_signal = 0;  // the signal that closed the window

extern "C" void onSignal(int signal) {
    g_signal = signal;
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
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESETHAND;  // a second signal ends the process at once
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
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

lxview::TriggerMode modeOf(const QString& name, bool* ok) {
    *ok = true;
    if (name == QLatin1String("software"))
        return lxview::TriggerMode::Software;
    if (name == QLatin1String("hardware"))
        return lxview::TriggerMode::Hardware;
    *ok = name == QLatin1String("free-run") || name == QLatin1String("free");
    return lxview::TriggerMode::FreeRun;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lxcam-view"));
    QApplication::setApplicationVersion(QStringLiteral(LXCAM_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Live viewer for the cameras of a camera module."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption moduleOption(QStringLiteral("module"),
                                          QStringLiteral("The camera module file."),
                                          QStringLiteral("file"));
    const QCommandLineOption pluginsOption(QStringLiteral("plugins"),
                                           QStringLiteral("The folder of the camera modules."),
                                           QStringLiteral("folder"));
    const QCommandLineOption familyOption(QStringLiteral("family"),
                                          QStringLiteral("The camera family code (140)."),
                                          QStringLiteral("code"), QStringLiteral("140"));
    const QCommandLineOption cameraOption(
        QStringLiteral("camera"), QStringLiteral("Open this camera: its key or its number."),
        QStringLiteral("camera"));
    const QCommandLineOption startOption(QStringLiteral("start"),
                                         QStringLiteral("Start grabbing once it is open."));
    const QCommandLineOption modeOption(
        QStringLiteral("mode"),
        QStringLiteral("free-run, software or hardware (as lxcam takes them)."),
        QStringLiteral("mode"), QStringLiteral("free-run"));
    const QCommandLineOption exposureOption(
        QStringLiteral("exposure"), QStringLiteral("Set the exposure time once it is open."),
        QStringLiteral("value"));
    const QCommandLineOption gainOption(QStringLiteral("gain"),
                                        QStringLiteral("Set the gain once it is open."),
                                        QStringLiteral("value"));
    const QCommandLineOption quitOption(QStringLiteral("quit-after"),
                                        QStringLiteral("Close the window after this many seconds."),
                                        QStringLiteral("seconds"));
    const QCommandLineOption reportOption(
        QStringLiteral("report"), QStringLiteral("On quitting, print the counters as JSON."));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("Also write the log to stderr."));
    parser.addOptions({moduleOption, pluginsOption, familyOption, cameraOption, startOption,
                       modeOption, exposureOption, gainOption, quitOption, reportOption,
                       verboseOption});
    parser.process(app);

    bool ok = false;
    const int family = parser.value(familyOption).toInt(&ok);
    bool modeOk = false;
    const lxview::TriggerMode mode = modeOf(parser.value(modeOption), &modeOk);
    const double quitAfter =
        parser.isSet(quitOption) ? parser.value(quitOption).toDouble(&ok) : 0.0;
    bool exposureOk = true, gainOk = true;
    const int exposure = parser.value(exposureOption).toInt(&exposureOk);
    const int gain = parser.value(gainOption).toInt(&gainOk);
    exposureOk = exposureOk || !parser.isSet(exposureOption);
    gainOk = gainOk || !parser.isSet(gainOption);
    if (!ok || !modeOk || quitAfter < 0 || !exposureOk || !gainOk) {
        std::fputs(
            "lxcam-view: bad --family, --mode, --exposure, --gain or --quit-after; see "
            "--help\n",
            stderr);
        return 2;
    }

    lxview::logcollector::install(parser.isSet(verboseOption));
    const QString modulePath =
        parser.isSet(moduleOption)
            ? parser.value(moduleOption)
            : lxcam::modulePathInFolder(parser.isSet(pluginsOption) ? parser.value(pluginsOption)
                                                                    : lxcam::defaultPluginDir(),
                                        family);
    QString error;
    std::unique_ptr<lxcam::CameraModule> module = lxcam::CameraModule::load(modulePath, &error);

    lxview::MainWindow window(std::move(module), error, family);
    window.show();
    closeOnSignals(window);
    if (parser.isSet(cameraOption) && window.openCamera(parser.value(cameraOption))) {
        if (parser.isSet(exposureOption))
            window.setCameraProperty(PropExposureTime, exposure);
        if (parser.isSet(gainOption))
            window.setCameraProperty(PropGain, gain);
        if (parser.isSet(startOption))
            window.startStreaming(mode);
    }

    QElapsedTimer running;
    running.start();
    if (quitAfter > 0)
        QTimer::singleShot(static_cast<int>(quitAfter * 1000), &window, [&] { window.close(); });
    const int code = app.exec();
    if (parser.isSet(reportOption))
        printReport(window, running.elapsed() / 1000.0);
    // As lxcam: 129 after SIGHUP, 130 after SIGINT, 143 after SIGTERM.
    return g_signal != 0 ? 128 + g_signal : code;
}
