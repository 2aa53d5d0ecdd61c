// lxcam record run as a process on small untimed simulated cameras: every frame of a burst in
// place with its own stamp, frames dropped by a pool that a slow disk keeps full, a folder that
// holds a recording refused, and a full disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <set>

#include "SmallDisk.h"
#include "ToolProcess.h"

namespace {

// A camera of 64 x 16 pixels that makes frames as fast as it is asked (no sensor timing).
const char kDevices[] =
    "[camera]\nmodel = SmallCam\nserial = SC-1\ntransport = usb\nwidth = 64\nheight = 16\n"
    "pixel_type = mono8\nframe_rate = 0\npixel_clock = 0\n";
constexpr int kFrameBytes = 64 * 16;

// Runs lxcam to its end on the small camera; extra holds further environment entries.
ToolRun runTool(const QStringList& arguments, const QStringList& extra = {}) {
    QTemporaryDir devices;
    QFile file(devices.filePath(QStringLiteral("devices.ini")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kDevices);
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MVSIM_GENICAM"));
    env.remove(QStringLiteral("MVSIM_SIM"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.insert(QStringLiteral("MVSIM_DEVICES"), file.fileName());
    for (const QString& entry : extra)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    return runLxcam(arguments, env);
}

std::vector<QJsonObject> indexIn(const QString& dir) {
    QFile file(QDir(dir).filePath(QStringLiteral("frames.jsonl")));
    std::vector<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.isEmpty() || text.endsWith('\n')) << "the index ends in a cut line";
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

// The stand-in writes the frame number into pixels 0 to 31 of row 0, most significant bit
// first, as all-0xFF or all-0x00 pixels.
std::int64_t stampOf(const unsigned char* row) {
    std::uint32_t number = 0;
    for (int i = 0; i < 32; ++i) {
        if (row[i] != 0 && row[i] != 0xFF)
            return -1;
        if (row[i] == 0xFF)
            number |= 1u << (31 - i);
    }
    return number;
}

// The stamp of the frame an index line names, read from its file the way the README shows.
std::int64_t stampAt(const QString& dir, const QJsonObject& line) {
    const QString file = QDir(dir).filePath(line.value(QStringLiteral("file")).toString());
    if (file.endsWith(QLatin1String(".tif"))) {
        const QImage image(file, "tiff");
        if (image.format() != QImage::Format_Grayscale8)
            return -2;
        return stampOf(image.constScanLine(0));
    }
    QFile raw(file);
    if (!raw.open(QIODevice::ReadOnly) ||
        !raw.seek(static_cast<qint64>(line.value(QStringLiteral("offset")).toDouble())))
        return -3;
    const QByteArray bytes = raw.read(line.value(QStringLiteral("bytes")).toInt());
    if (bytes.size() != kFrameBytes)
        return -4;
    return stampOf(reinterpret_cast<const unsigned char*>(bytes.constData()));
}

// Every index line names a frame in place with its own stamp, in order; answers the frames.
std::vector<std::int64_t> checkIndexAgainstFiles(const QString& dir) {
    std::vector<std::int64_t> frames;
    for (const QJsonObject& line : indexIn(dir)) {
        const std::int64_t frame = line.value(QStringLiteral("frame")).toInt();
        EXPECT_EQ(stampAt(dir, line), frame) << QJsonDocument(line).toJson().toStdString();
        EXPECT_TRUE(frames.empty() || frames.back() < frame);
        frames.push_back(frame);
    }
    return frames;
}

// The machine's memory as the system reports it (MemTotal).
double memoryBytes() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        if (line.startsWith("MemTotal:"))
            return line.mid(9).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return 0;
}

struct BurstRow {
    const char* name;
    const char* format;
    int filesBesideTheIndex;
};

void PrintTo(const BurstRow& row, std::ostream* os) {
    *os << row.name;
}

class RecordBurst : public ::testing::TestWithParam<BurstRow> {};

TEST_P(RecordBurst, EveryFrameIsInPlaceWithItsOwnStamp) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("rec ord é"));
    const ToolRun run = runTool(
        {QStringLiteral("record"), QStringLiteral("1"), dir, QStringLiteral("--mode"),
         QStringLiteral("software"), QStringLiteral("--frames"), QStringLiteral("300"),
         QStringLiteral("--format"), QLatin1String(GetParam().format), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject recording = jsonOf(run).value(QStringLiteral("recording")).toObject();
    EXPECT_EQ(recording.value(QStringLiteral("recorded")).toInt(), 300);
    EXPECT_EQ(recording.value(QStringLiteral("dropped")).toInt(-1), 0);
    EXPECT_EQ(recording.value(QStringLiteral("synced")).toBool(), true);
    EXPECT_EQ(recording.value(QStringLiteral("format")).toString(),
              QLatin1String(GetParam().format));
    // Without --buffer: 1 GiB, or a quarter of the memory where that is less.
    EXPECT_EQ(recording.value(QStringLiteral("poolBytes")).toDouble(),
              std::min(double(1 << 30), std::floor(memoryBytes() / 4)));

    const std::vector<QJsonObject> index = indexIn(dir);
    ASSERT_EQ(index.size(), 300u);
    // The recording's own time runs from its first frame past the last one's arrival.
    EXPECT_GE(recording.value(QStringLiteral("seconds")).toDouble(-1),
              index.back().value(QStringLiteral("arrivalSeconds")).toDouble());
    EXPECT_GT(recording.value(QStringLiteral("seconds")).toDouble(-1), 0.0);
    for (std::size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(index[i].value(QStringLiteral("frame")).toInt(), static_cast<int>(i + 1));
        EXPECT_EQ(index[i].value(QStringLiteral("moduleFrameCount")).toInt(),
                  static_cast<int>(i + 1));
    }
    EXPECT_EQ(checkIndexAgainstFiles(dir).size(), 300u);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), GetParam().filesBesideTheIndex + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordBurst, ::testing::Values(BurstRow{"Raw", "raw", 1}, BurstRow{"Tiff", "tiff", 300}),
    [](const ::testing::TestParamInfo<BurstRow>& p) { return std::string(p.param.name); });

// A pool of two frames and a disk that takes a second per write: the frames that found it full
// are dropped, counted and named, the index holds the others, and the exit code is 11.
TEST(RecordDrops, ASlowDiskDropsFramesAndEndsWithExit11) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("rec"));
    const ToolRun run = runTool(
        {QStringLiteral("record"), QStringLiteral("1"), dir, QStringLiteral("--mode"),
         QStringLiteral("software"), QStringLiteral("--frames"), QStringLiteral("20"),
         QStringLiteral("--buffer"), QString::number(2 * kFrameBytes), QStringLiteral("--json")},
        {QStringLiteral("LXCAM_TEST_WRITE_DELAY_MS=1000")});
    EXPECT_EQ(run.exitCode, 11) << run.err.toStdString();
    const QJsonObject summary = jsonOf(run);
    EXPECT_EQ(summary.value(QStringLiteral("frames")).toInt(), 20);
    const QJsonObject recording = summary.value(QStringLiteral("recording")).toObject();
    const int recorded = recording.value(QStringLiteral("recorded")).toInt();
    const int dropped = recording.value(QStringLiteral("dropped")).toInt();
    EXPECT_GE(recorded, 2);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(recorded + dropped, 20);

    const std::vector<std::int64_t> kept = checkIndexAgainstFiles(dir);
    EXPECT_EQ(static_cast<int>(kept.size()), recorded);
    std::vector<std::int64_t> missing;
    const std::set<std::int64_t> inIndex(kept.begin(), kept.end());
    for (std::int64_t n = 1; n <= 20 && missing.size() < 10; ++n) {
        if (!inIndex.count(n))
            missing.push_back(n);
    }
    std::vector<std::int64_t> named;
    for (const QJsonValue& n : recording.value(QStringLiteral("firstDropped")).toArray())
        named.push_back(n.toInt());
    EXPECT_EQ(named, missing);
    EXPECT_TRUE(run.err.contains(QStringLiteral("lxcam: %1 frames not recorded: the pool of "
                                                "0.0 MiB was full (the disk is slower than the "
                                                "camera); first: ")
                                     .arg(dropped)))
        << run.err.toStdString();
}

// --save-every on the same pool: a frame it was asked to save and did not ends with exit 11.
TEST(RecordDrops, SaveEveryThatDropsEndsWithExit11) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("frames"));
    const ToolRun run = runTool(
        {QStringLiteral("grab"), QStringLiteral("1"), QStringLiteral("--mode"),
         QStringLiteral("software"), QStringLiteral("--frames"), QStringLiteral("10"),
         QStringLiteral("--save-every"), QStringLiteral("1"), dir, QStringLiteral("--buffer"),
         QString::number(kFrameBytes), QStringLiteral("--json")},
        {QStringLiteral("LXCAM_TEST_WRITE_DELAY_MS=1000")});
    EXPECT_EQ(run.exitCode, 11) << run.err.toStdString();
    const QJsonObject summary = jsonOf(run);
    const int saved = summary.value(QStringLiteral("saved")).toArray().size();
    const int skipped = summary.value(QStringLiteral("savesSkipped")).toInt();
    EXPECT_GT(skipped, 0);
    EXPECT_EQ(saved + skipped, 10);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), saved);
    EXPECT_TRUE(run.err.contains(QStringLiteral("of the frames to save not saved")))
        << run.err.toStdString();
}

struct RefusalRow {
    const char* name;
    const char* setUp;  // what the folder is before the run
    const char* message;
};

void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}

class RecordRefusal : public ::testing::TestWithParam<RefusalRow> {};

// Refused before the camera opens (exit 2), with nothing written over.
TEST_P(RecordRefusal, LeavesWhatIsThere) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString dir = root.filePath(QStringLiteral("rec"));
    const QString setUp = QLatin1String(GetParam().setUp);
    QString kept;
    if (setUp == QLatin1String("recording") || setUp == QLatin1String("raw")) {
        ASSERT_TRUE(QDir().mkdir(dir));
        kept = QDir(dir).filePath(setUp == QLatin1String("raw") ? QStringLiteral("frames.raw")
                                                                : QStringLiteral("frames.jsonl"));
    } else if (setUp == QLatin1String("file")) {
        kept = dir;
    } else {
        dir = root.filePath(QStringLiteral("missing/rec"));
    }
    if (!kept.isEmpty()) {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier\n");
    }
    const ToolRun run = runTool({QStringLiteral("record"), QStringLiteral("1"), dir,
                                 QStringLiteral("--frames"), QStringLiteral("3")});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(GetParam().message))) << run.err.toStdString();
    if (!kept.isEmpty()) {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("earlier\n"));
        EXPECT_EQ(QDir(QFileInfo(kept).absolutePath()).entryList(QDir::Files).size(), 1);
    } else {
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("missing"))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordRefusal,
    ::testing::Values(RefusalRow{"HoldsARecording", "recording", "holds a recording already"},
                      RefusalRow{"HoldsRawFrames", "raw", "holds a recording already"},
                      RefusalRow{"IsAFile", "file", "is not a folder"},
                      RefusalRow{"ParentMissing", "missing", "its parent"}),
    [](const ::testing::TestParamInfo<RefusalRow>& p) { return std::string(p.param.name); });

// A run that recorded nothing (no such camera) leaves no recording behind, so the folder can be
// used again at once.
TEST(RecordRefusal, ARunWithoutFramesLeavesTheFolderFree) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath(QStringLiteral("rec"));
    const ToolRun missing = runTool({QStringLiteral("record"), QStringLiteral("7"), dir});
    EXPECT_EQ(missing.exitCode, 4) << missing.err.toStdString();
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
    const ToolRun again = runTool({QStringLiteral("record"), QStringLiteral("1"), dir,
                                   QStringLiteral("--frames"), QStringLiteral("2")});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(indexIn(dir).size(), 2u);
}

// A small disk (SmallDisk) of 64 KiB; elsewhere than as root these tests are skipped.
class RecordFullDisk : public ::testing::TestWithParam<BurstRow> {
protected:
    void SetUp() override {
        bool skip = false;
        const std::string problem = m_disk.mount("lxcam-record-full", "64k", &skip);
        if (skip)
            GTEST_SKIP() << problem;
        ASSERT_EQ(problem, "");
    }
    QString disk() const { return QString::fromStdString(m_disk.path()); }

private:
    SmallDisk m_disk;
};

// The recording stops at the first write that fails, says why, ends with exit 1 and keeps
// what was written: every index line names a complete frame, and no frame is there unindexed.
// The grab asks for far more frames than the disk holds, so that only the failed write ends it:
// with a few hundred, a camera that makes them at once could send them all while busy cores
// held the writers, and the grab ended on its count (stop reason "frames") before any write
// failed.
TEST_P(RecordFullDisk, StopsKeepsWhatWasWrittenAndTheIndexAgrees) {
    const QString dir = QDir(disk()).filePath(QStringLiteral("rec"));
    const ToolRun run = runTool(
        {QStringLiteral("record"), QStringLiteral("1"), dir, QStringLiteral("--mode"),
         QStringLiteral("software"), QStringLiteral("--frames"), QStringLiteral("1000000"),
         QStringLiteral("--format"), QLatin1String(GetParam().format), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral(": No space left on device\n")))
        << run.err.toStdString();
    const QJsonObject summary = jsonOf(run);
    EXPECT_EQ(summary.value(QStringLiteral("stopReason")).toString(), QStringLiteral("output"));
    const int recorded = summary.value(QStringLiteral("recording"))
                             .toObject()
                             .value(QStringLiteral("recorded"))
                             .toInt();
    EXPECT_GT(recorded, 0);
    EXPECT_LT(recorded, 500);

    const std::vector<std::int64_t> kept = checkIndexAgainstFiles(dir);
    EXPECT_EQ(static_cast<int>(kept.size()), recorded);
    if (QLatin1String(GetParam().format) == QLatin1String("raw")) {
        EXPECT_EQ(QFileInfo(QDir(dir).filePath(QStringLiteral("frames.raw"))).size(),
                  static_cast<qint64>(recorded) * kFrameBytes);
    } else {
        EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), recorded + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordFullDisk,
                         ::testing::Values(BurstRow{"Raw", "raw", 1}, BurstRow{"Tiff", "tiff", 0}),
                         [](const ::testing::TestParamInfo<BurstRow>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
