// lxcam record (and grab --save-every) run as a process at the edges of what it is given: a
// file-size limit, stop signals while the pool drains to a slow disk, pools that could never be
// had or hold no frame, fewer frames than --save-every counts to, and a sync that fails.

#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "RecordTool.h"

namespace {

// --save-every K with fewer than K frames saved nothing and said nothing: now stderr says so,
// and the JSON's savesDue gives the frames it was to save (one in K of those received).
TEST(SaveEvery, SaysWhenTheRunHadFewerFramesThanK) {
    const struct {
        const char* name;
        int frames;
        int due;
    } rows[] = {{"FewerThanK", 5, 0}, {"TwiceK", 20, 2}};
    for (const auto& row : rows) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString dir = root.filePath(QStringLiteral("frames"));
        const ToolRun run =
            runTool({QStringLiteral("grab"), QStringLiteral("1"), QStringLiteral("--frames"),
                     QString::number(row.frames), QStringLiteral("--save-every"),
                     QStringLiteral("10"), dir, QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, 0) << row.name << run.err.toStdString();
        const QJsonObject summary = jsonOf(run);
        EXPECT_EQ(summary.value(QStringLiteral("savesDue")).toInt(-1), row.due) << row.name;
        EXPECT_EQ(summary.value(QStringLiteral("saved")).toArray().size(), row.due) << row.name;
        const QString said = QStringLiteral(
                                 "lxcam: 5 frames arrived, fewer than --save-every 10, "
                                 "so nothing was saved in %1\n")
                                 .arg(dir);
        EXPECT_EQ(run.err.contains(said), row.due == 0) << row.name << run.err.toStdString();
    }
}

// short taken back, the index exact. Before, SIGXFSZ ended lxcam (exit 153) with no word and a
// torn tail after the indexed frames.
TEST(RecordFileSizeLimit, FailsLikeAFullDisk) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("rec"));
    constexpr rlim_t kLimit = 19 * kFrameBytes + kFrameBytes / 2;
    const ToolRun run =
        runTool({QStringLiteral("record"), QStringLiteral("1"), dir, QStringLiteral("--mode"),
                 QStringLiteral("software"), QStringLiteral("--seconds"), QStringLiteral("120"),
                 QStringLiteral("--json")},
                {}, [] {
                    const rlimit limit{kLimit, kLimit};
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                });
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("/frames.raw: File too large\n")))
        << run.err.toStdString();
    const QJsonObject summary = jsonOf(run);
    EXPECT_EQ(summary.value(QStringLiteral("stopReason")).toString(), QStringLiteral("output"));
    EXPECT_EQ(summary.value(QStringLiteral("recording"))
                  .toObject()
                  .value(QStringLiteral("recorded"))
                  .toInt(),
              19);
    EXPECT_EQ(checkIndexAgainstFiles(dir).size(), 19u);
    EXPECT_EQ(QFileInfo(QDir(dir).filePath(QStringLiteral("frames.raw"))).size(), 19 * kFrameBytes);
}

// ---- stop signals while the pool drains ----------------------------------------------------

// Starts lxcam record on the small camera in software-trigger mode with grabArgs and every write
// waiting delayMs (a slow disk), waits until ready(stderr so far) holds, sends the signals, and
// reads the end: exit code -1 when a signal ended the process.
ToolRun recordAndSignal(const QString& dir, const QStringList& grabArgs, int delayMs,
                        const std::vector<int>& stops,
                        const std::function<bool(const QByteArray&)>& ready) {
    QTemporaryDir devices;
    QProcessEnvironment env = smallCameraEnvironment(devices);
    env.insert(QStringLiteral("LXCAM_TEST_WRITE_DELAY_MS"), QString::number(delayMs));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(
        QStringLiteral(LXCAM_TOOL),
        QStringList{QStringLiteral("record"), QStringLiteral("1"), dir, QStringLiteral("--mode"),
                    QStringLiteral("software"), QStringLiteral("--json")} +
            grabArgs);
    ToolRun run;
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "lxcam did not start";
        return run;
    }
    QByteArray err;
    while (!ready(err) && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
    }
    for (int signal : stops) ::kill(static_cast<pid_t>(process.processId()), signal);
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished(10000);
        ADD_FAILURE() << "lxcam did not finish";
        return run;
    }
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(err + process.readAllStandardError());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The same, once lxcam says that the grab has ended and the pool drains.
ToolRun recordAndSignalWhileDraining(const QString& dir, int frames, int delayMs,
                                     const std::vector<int>& stops) {
    return recordAndSignal(
        dir, {QStringLiteral("--frames"), QString::number(frames)}, delayMs, stops,
        [](const QByteArray& err) { return err.contains("the grab has ended"); });
}

struct DrainSignalRow {
    const char* name;
    int signal;
    int exitCode;
};

void PrintTo(const DrainSignalRow& row, std::ostream* os) {
    *os << row.name;
}

class RecordDrainSignal : public ::testing::TestWithParam<DrainSignalRow> {};

// The grab of 10 frames is over at once, their writes take a second each. A signal now ends the
// run as it does during the grab: the frames still in the pool are not written, what is written
// stays, synced and indexed, and the exit code is the signal's. Before, all three were ignored
// until the pool had drained, and the run ended with exit 0.
TEST_P(RecordDrainSignal, EndsTheDrainKeepingWhatIsWritten) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("rec"));
    const ToolRun run = recordAndSignalWhileDraining(dir, 10, 1000, {GetParam().signal});
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err.toStdString();
    const QJsonObject summary = jsonOf(run);
    EXPECT_EQ(summary.value(QStringLiteral("frames")).toInt(), 10);
    EXPECT_EQ(summary.value(QStringLiteral("stopReason")).toString(),
              QStringLiteral("interrupted"));
    const QJsonObject recording = summary.value(QStringLiteral("recording")).toObject();
    const int recorded = recording.value(QStringLiteral("recorded")).toInt();
    EXPECT_LT(recorded, 10);
    EXPECT_TRUE(recording.value(QStringLiteral("synced")).toBool());
    EXPECT_EQ(static_cast<int>(checkIndexAgainstFiles(dir).size()), recorded);
    EXPECT_TRUE(run.err.contains(QStringLiteral("lxcam: interrupted: %1 frames still in the pool "
                                                "were not recorded\n")
                                     .arg(10 - recorded)))
        << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordDrainSignal,
                         ::testing::Values(DrainSignalRow{"Interrupt", SIGINT, 130},
                                           DrainSignalRow{"Terminate", SIGTERM, 143},
                                           DrainSignalRow{"HangUp", SIGHUP, 129}),
                         [](const ::testing::TestParamInfo<DrainSignalRow>& p) {
                             return std::string(p.param.name);
                         });

// A second signal ends the process at once, by the signal, not after the write under way (20 s).
TEST(RecordDrainSignal, ASecondSignalEndsTheProcessAtOnce) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const ToolRun run = recordAndSignalWhileDraining(root.filePath(QStringLiteral("rec")), 3, 20000,
                                                     {SIGINT, SIGTERM});
    EXPECT_EQ(run.exitCode, -1) << run.err.toStdString();
}

// A signal during the grab ends the grab, and the frames it had already taken are still
// written: the camera fires 10 a second, each write takes 200 ms, so the pool holds several when
// the first is in the index. A second signal would end the process at once.
TEST(RecordDrainSignal, ASignalThatEndsTheGrabLeavesThePoolToDrain) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("rec"));
    const QString index = QDir(dir).filePath(QStringLiteral("frames.jsonl"));
    const ToolRun run = recordAndSignal(
        dir,
        {QStringLiteral("--trigger-rate"), QStringLiteral("10"), QStringLiteral("--seconds"),
         QStringLiteral("600")},
        200, {SIGINT}, [&index](const QByteArray&) { return QFileInfo(index).size() > 0; });
    EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
    const QJsonObject summary = jsonOf(run);
    const int frames = summary.value(QStringLiteral("frames")).toInt();
    const QJsonObject recording = summary.value(QStringLiteral("recording")).toObject();
    EXPECT_GT(frames, 1);
    EXPECT_EQ(recording.value(QStringLiteral("recorded")).toInt(), frames);
    EXPECT_EQ(static_cast<int>(checkIndexAgainstFiles(dir).size()), frames);
    EXPECT_FALSE(run.err.contains(QStringLiteral("were not recorded"))) << run.err.toStdString();
}

// ---- the pool's size ------------------------------------------------------------------------

struct PoolRow {
    const char* name;
    const char* buffer;
    const char* says;
};

void PrintTo(const PoolRow& row, std::ostream* os) {
    *os << row.name;
}

class RecordPoolRefused : public ::testing::TestWithParam<PoolRow> {};

// A pool larger than the memory ended in std::bad_alloc (exit 134, no summary), one smaller
// than a frame dropped every frame: both are refused as bad arguments (exit 2, with the sizes),
// and no recording is left behind.
TEST_P(RecordPoolRefused, AsABadArgumentWithBothSizes) {
    if (memoryBytes() >= 1024.0 * (1ull << 30))
        GTEST_SKIP() << "this machine has 1 TiB of memory or more";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("rec"));
    const ToolRun run =
        runTool({QStringLiteral("record"), QStringLiteral("1"), dir, QStringLiteral("--buffer"),
                 QLatin1String(GetParam().buffer), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(GetParam().says))) << run.err.toStdString();
    EXPECT_EQ(jsonOf(run).value(QStringLiteral("exitCode")).toInt(), 2);
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordPoolRefused,
    ::testing::Values(
        PoolRow{"MoreThanTheMemory", "1024G",
                "lxcam: --buffer: a pool of 1.0 TiB is more than the memory of this machine ("},
        PoolRow{"LessThanAFrame", "1000",
                "lxcam: --buffer: a pool of 1000 bytes holds no frame of this camera (1.0 KiB: "
                "64 x 16, 8 bits per pixel)\n"}),
    [](const ::testing::TestParamInfo<PoolRow>& p) { return std::string(p.param.name); });

// Under an address-space limit (ulimit -v) the default pool is a quarter of it where that is
// less than 1 GiB. (A sanitizer's runtime does not start under such a limit.)
TEST(RecordPool, DefaultKeepsWithinTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    constexpr rlim_t kLimit = rlim_t{3} << 30;
    const ToolRun run = runTool(
        {QStringLiteral("record"), QStringLiteral("1"), root.filePath(QStringLiteral("rec")),
         QStringLiteral("--frames"), QStringLiteral("2"), QStringLiteral("--json")},
        {}, [] {
            const rlimit limit{kLimit, kLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(jsonOf(run)
                  .value(QStringLiteral("recording"))
                  .toObject()
                  .value(QStringLiteral("poolBytes"))
                  .toDouble(),
              std::min(double(kLimit / 4), std::floor(memoryBytes() / 4)));
}

// ---- a save whose sync failed -------------------------------------------------------------

struct SyncRow {
    const char* name;
    bool every;  // --save-every 1 DIR, else --save DIR/last.png over an earlier file
};

void PrintTo(const SyncRow& row, std::ostream* os) {
    *os << row.name;
}

class SaveSyncFails : public ::testing::TestWithParam<SyncRow> {};

// An image whose fsync failed never reached the disk for sure: it is reported as not saved
// (exit 1, the system's reason), nothing takes the target's place and an earlier file stays.
// fsync fails through a library preloaded into lxcam, for the files of the test's folder only.
TEST_P(SaveSyncFails, IsAFailedWriteAndLeavesTheTargetAsItWas) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = QDir(root.path()).canonicalPath();
    const QString last = QDir(dir).filePath(QStringLiteral("last.png"));
    {
        QFile earlier(last);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\n");
    }
    QStringList args{QStringLiteral("grab"), QStringLiteral("1"), QStringLiteral("--frames"),
                     QStringLiteral("3"), QStringLiteral("--json")};
    const QString every = QDir(dir).filePath(QStringLiteral("frames"));
    args << (GetParam().every
                 ? QStringList{QStringLiteral("--save-every"), QStringLiteral("1"), every}
                 : QStringList{QStringLiteral("--save"), last});
    // A run-time of a sanitizer that is not the first library loaded would refuse to start.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    // LD_PRELOAD splits its list at blanks, and the checkout's path may hold one: the library
    // is named alone and found through LD_LIBRARY_PATH, whose list splits at colons only.
    const QFileInfo failing(QStringLiteral(LXCAM_FAILING_FSYNC));
    const QString libraryPath = qEnvironmentVariable("LD_LIBRARY_PATH");
    const ToolRun run =
        runTool(args, {QStringLiteral("LD_PRELOAD=") + failing.fileName(),
                       QStringLiteral("LD_LIBRARY_PATH=") + failing.absolutePath() +
                           (libraryPath.isEmpty() ? QString() : QStringLiteral(":") + libraryPath),
                       QStringLiteral("LXCAM_TEST_FSYNC_FAILS_IN=") + dir,
                       QStringLiteral("ASAN_OPTIONS=") + asan +
                           (asan.isEmpty() ? QString() : QStringLiteral(":")) +
                           QStringLiteral("verify_asan_link_order=0")});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral(": Input/output error\n")))
        << run.err.toStdString();
    EXPECT_TRUE(jsonOf(run).value(QStringLiteral("saved")).toArray().isEmpty())
        << run.out.toStdString();
    QFile earlier(last);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier\n"));
    EXPECT_TRUE(QDir(every).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("last.png")});
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveSyncFails,
                         ::testing::Values(SyncRow{"Save", false}, SyncRow{"SaveEvery", true}),
                         [](const ::testing::TestParamInfo<SyncRow>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
