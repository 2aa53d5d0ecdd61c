// lxcam-view run as a program on the offscreen platform: its options, its report line, and a
// signal that closes the window cleanly.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <csignal>

namespace {

struct ViewerRun {
    int exitCode = -1;
    QJsonObject report;
    QString err;
};

QProcessEnvironment viewerEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"MVSIM_GENICAM", "MVSIM_SIM", "MVSIM_DEVICES"})
        env.remove(QString::fromLatin1(name));
    // Under AddressSanitizer, the platform's own leak at exit is not the viewer's (lsan.supp).
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("fast_unwind_on_malloc=0"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" LXCAM_VIEW_LSAN));
    return env;
}

ViewerRun collect(QProcess& p) {
    ViewerRun run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.report = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

ViewerRun runViewer(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(viewerEnvironment());
    p.start(QStringLiteral(LXCAM_VIEW), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return collect(p);
}

TEST(ViewerProgram, StreamsAndReportsOnQuitting) {
    const ViewerRun run =
        runViewer({"--camera", "1", "--start", "--quit-after", "1.5", "--report"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_GE(run.report.value("received").toDouble(), 2);
    EXPECT_GE(run.report.value("displayed").toDouble(), 1);
    EXPECT_LE(run.report.value("displayed").toDouble(), run.report.value("received").toDouble());
    EXPECT_GT(run.report.value("fps").toDouble(), 0);
    EXPECT_GT(run.report.value("maxRssKiB").toDouble(), 0);
    EXPECT_EQ(run.report.value("banner").toString(), QString());
}

TEST(ViewerProgram, AModuleThatWillNotLoadIsShownNotFatal) {
    const ViewerRun run =
        runViewer({"--module", "/nonexistent/lxCam_140.so", "--quit-after", "0.2", "--report"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.report.value("banner").toString().contains("module not found"))
        << run.report.value("banner").toString().toStdString();
}

TEST(ViewerProgram, TakesLxcamsModeNames) {
    const ViewerRun run = runViewer(
        {"--camera", "1", "--mode", "software", "--start", "--quit-after", "0.5", "--report"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.report.value("received").toDouble(), 0) << "a frame without a trigger";
    EXPECT_EQ(runViewer({"--mode", "free-run", "--quit-after", "0.1"}).exitCode, 0);
}

TEST(ViewerProgram, BadOptionsEndWithTwo) {
    for (const QStringList& args :
         {QStringList{"--mode", "sideways"}, QStringList{"--quit-after", "soon"},
          QStringList{"--exposure", "x"}}) {
        const ViewerRun run = runViewer(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("see --help")) << run.err.toStdString();
    }
}

// Catches a viewer that dies of the signal with the camera still open, or hangs in closing.
TEST(ViewerProgram, SigtermWhileStreamingClosesTheWindowCleanly) {
    QProcess p;
    p.setProcessEnvironment(viewerEnvironment());
    p.start(QStringLiteral(LXCAM_VIEW), {"--camera", "1", "--start", "--report"});
    ASSERT_TRUE(p.waitForStarted());
    p.waitForReadyRead(1500);  // nothing comes before the end: 1.5 s of streaming
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000)) << "no exit within 10 s of SIGTERM";
    const ViewerRun run = collect(p);
    EXPECT_EQ(run.exitCode, 143);
    EXPECT_GE(run.report.value("received").toDouble(), 1) << run.err.toStdString();
}

// Before: the viewer died of SIGSEGV calling into the null object.
TEST(ViewerProgram, AModuleThatCreatesNoCameraObjectIsShownNotFatal) {
    const ViewerRun run = runViewer({"--module", LXCAM_NULL_MODULE, "--camera", "1", "--start",
                                     "--quit-after", "0.3", "--report"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.report.value("banner").toString(),
              QStringLiteral("The camera module cannot be used: The module created no camera "
                             "object."));
}

// A closed terminal or SSH session: as SIGTERM, with its own code. Before, the viewer died of
// it with the camera open and no report.
TEST(ViewerProgram, HangUpWhileStreamingClosesTheWindowCleanly) {
    QProcess p;
    p.setProcessEnvironment(viewerEnvironment());
    p.start(QStringLiteral(LXCAM_VIEW), {"--camera", "1", "--start", "--report", "--verbose"});
    ASSERT_TRUE(p.waitForStarted());
    // The camera opens after the handlers are in place: its line says they are, however slow
    // the start.
    QByteArray err;
    p.setReadChannel(QProcess::StandardError);
    while (!err.contains("Successfully open camera") && p.waitForReadyRead(30000))
        err += p.readAllStandardError();
    ASSERT_TRUE(err.contains("Successfully open camera")) << err.toStdString();
    p.waitForFinished(1000);  // a second of streaming; the viewer does not end by itself
    ::kill(static_cast<pid_t>(p.processId()), SIGHUP);
    ASSERT_TRUE(p.waitForFinished(10000)) << "no exit within 10 s of SIGHUP";
    const ViewerRun run = collect(p);
    EXPECT_EQ(run.exitCode, 129) << err.toStdString() << run.err.toStdString();
    EXPECT_GE(run.report.value("received").toDouble(), 1) << run.err.toStdString();
}

}  // namespace
