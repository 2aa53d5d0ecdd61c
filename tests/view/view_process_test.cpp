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
    QString out;
    QString err;
};

QProcessEnvironment viewerEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"MVSIM_GENICAM", "MVSIM_SIM", "MVSIM_DEVICES"})
        env.remove(QString::fromLatin1(name));
    // Under AddressSanitizer, the platform's own leak at exit is not the viewer's (lsan.supp),
    // and the leak checker leaves out the thread-local blocks of the module and the SDK
    // stand-in, which it can mistake for a range that its tracer then crashes scanning at the
    // viewer's exit (LXCAM_VIEW_ASAN_TLS in CMakeLists.txt).
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? "" : ":") +
                   QStringLiteral("fast_unwind_on_malloc=0:intercept_tls_get_addr=0"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions='" LXCAM_VIEW_LSAN "'"));
    return env;
}

ViewerRun collect(QProcess& p) {
    ViewerRun run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    run.report = QJsonDocument::fromJson(out).object();
    run.out = QString::fromLocal8Bit(out);
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

ViewerRun runViewer(const QStringList& args, const QProcessEnvironment& env = viewerEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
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

// Refused before any window opens, with a message that names what is wrong.
TEST(ViewerProgram, BadOptionsEndWithTwo) {
    struct Case {
        const char* name;
        QStringList args;
        const char* named;  // in the message
    } cases[] = {
        {"mode", {"--mode", "sideways"}, "--mode: 'sideways'"},
        {"quit-after words", {"--quit-after", "soon"}, "--quit-after: 'soon'"},
        {"exposure", {"--exposure", "x"}, "--exposure: 'x'"},
        {"family, with a good quit-after",
         {"--family", "abc", "--quit-after", "1"},
         "--family: 'abc'"},
        {"quit-after nan", {"--quit-after", "nan"}, "--quit-after: 'nan'"},
        {"quit-after beyond an int of milliseconds",
         {"--quit-after", "1e9"},
         "--quit-after: '1e9'"},
        {"unknown option", {"--bogus"}, "'bogus'"},
        {"an extra argument", {"--camera", "1", "extra"}, "'extra'"},
    };
    for (const Case& c : cases) {
        const ViewerRun run = runViewer(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.named)))
            << c.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("see --help")) << c.name << ": " << run.err.toStdString();
    }
}

TEST(ViewerProgram, HelpAndVersionEndWithZero) {
    const ViewerRun help = runViewer({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--quit-after <seconds>")) << help.out.toStdString();
    // The program's name, not the path it was started by (which help2man would put in the
    // manual page's synopsis).
    EXPECT_TRUE(help.out.startsWith("Usage: lxcam-view [options]\n")) << help.out.toStdString();
    const ViewerRun version = runViewer({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("lxcam-view ")) << version.out.toStdString();
}

// Before, --help aborted (exit 134) where no display was to be had: over SSH, in a build.
TEST(ViewerProgram, HelpVersionAndBadOptionsNeedNoDisplay) {
    QProcessEnvironment env = viewerEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* said;  // at the start of stdout, or in stderr for a refusal
    } cases[] = {
        {"help", {"--help"}, 0, "Usage: lxcam-view [options]"},
        {"version", {"--version"}, 0, "lxcam-view "},
        {"a bad value", {"--mode", "sideways"}, 2, "--mode: 'sideways'"},
    };
    for (const Case& c : cases) {
        const ViewerRun run = runViewer(c.args, env);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err.toStdString();
        const bool said = c.exitCode == 0 ? run.out.startsWith(QLatin1String(c.said))
                                          : run.err.contains(QLatin1String(c.said));
        EXPECT_TRUE(said) << c.name << ": " << run.out.toStdString() << run.err.toStdString();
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
