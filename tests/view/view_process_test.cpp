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
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions='" LXCAM_VIEW_LSAN "'"));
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
    const ViewerRun run = runViewer({"--camera", "1", "--start", "--quit-after", "5", "--report"});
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
    const auto pid = static_cast<pid_t>(p.processId());
    ASSERT_GT(pid, 0);
    // Nothing comes before the end: 5 s of streaming, room for a slow start on a loaded machine.
    p.waitForReadyRead(5000);
    // Signalled only while it runs: after its end QProcess answers pid 0, and kill(0) would end
    // this whole process group (the test run with it).
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000)) << "no exit within 10 s of SIGTERM";
    const ViewerRun run = collect(p);
    EXPECT_EQ(run.exitCode, 143);
    EXPECT_GE(run.report.value("received").toDouble(), 1) << run.err.toStdString();
}

}  // namespace
