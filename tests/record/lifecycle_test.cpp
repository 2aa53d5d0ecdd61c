// A recording's start and end as a host may get them wrong, and an index that cannot be
// written: refused at once with the system's reason, finished when forgotten, and never ending
// as a success with frames missing from its index.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "../tool/SmallDisk.h"
#include "LentFrame.h"
#include "Recording.h"
#include "RecordingDir.h"

namespace {

using lxcam::RecordFormat;
using lxcam::Recording;
using lxcam::RecordingConfig;
using lxcam::test::LentFrame;

struct FolderRow {
    const char* name;
    const char* setUp;   // "missing", "file" or "read-only"
    const char* reason;  // the system's words
};

void PrintTo(const FolderRow& row, std::ostream* os) {
    *os << row.name;
}

class RecordingFolder : public ::testing::TestWithParam<FolderRow> {};

// A TIFF recording without an index makes no file before its first frame; a folder it could not
// write in is refused by start() all the same, naming it, in the system's words.
TEST_P(RecordingFolder, ThatCannotBeWrittenIsRefusedAtStart) {
    const FolderRow& row = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString dir = root.filePath(QStringLiteral("rec"));
    SmallDisk disk;
    if (std::strcmp(row.setUp, "file") == 0) {
        QFile file(dir);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    } else if (std::strcmp(row.setUp, "read-only") == 0) {
        bool skip = false;
        const std::string problem = disk.mount("lxcam-record-ro", "64k", &skip);
        if (skip)
            GTEST_SKIP() << problem;
        ASSERT_EQ(problem, "");
        dir = QString::fromStdString(disk.path());
        ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                  0)
            << std::strerror(errno);
    }
    RecordingConfig config;
    config.directory = dir;
    config.format = RecordFormat::Tiff;
    config.index = false;
    QString error;
    EXPECT_FALSE(Recording::start(config, &error));
    EXPECT_TRUE(error.contains(dir)) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QLatin1String(row.reason))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordingFolder,
    ::testing::Values(FolderRow{"Missing", "missing", ": No such file or directory"},
                      FolderRow{"AFile", "file", ": Not a directory"},
                      FolderRow{"ReadOnly", "read-only", ": Read-only file system"}),
    [](const ::testing::TestParamInfo<FolderRow>& p) { return std::string(p.param.name); });

// A host that lets a started recording go without finish() (an early return) still has every
// frame it offered written, indexed and synced, and the process goes on.
TEST(RecordingEnd, ARecordingLetGoIsFinished) {
    for (const RecordFormat format : {RecordFormat::Raw, RecordFormat::Tiff}) {
        SCOPED_TRACE(lxcam::recordFormatName(format).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        RecordingConfig config;
        config.format = format;
        config.writers = 2;
        std::unique_ptr<Recording> recording = lxcam::test::startIn(dir, config);
        ASSERT_TRUE(recording);
        LentFrame camera(GRAY8, 8, 8, 8);
        for (int n = 1; n <= 3; ++n) {
            camera.fill(n);
            recording->offer(camera, n, std::chrono::steady_clock::now());
        }
        recording.reset();
        const std::vector<QJsonObject> index = lxcam::test::indexOf(dir);
        ASSERT_EQ(index.size(), 3u);
        for (const QJsonObject& line : index) {
            const QFileInfo file(dir.filePath(line.value(QStringLiteral("file")).toString()));
            EXPECT_GE(file.size(), line.value(QStringLiteral("offset")).toInt() +
                                       line.value(QStringLiteral("bytes")).toInt());
        }
    }
}

// Files of this process may not grow beyond `bytes` while one lives (EFBIG, SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    bool set() const { return m_set; }

private:
    rlimit m_before{};
    bool m_set = false;
    void (*m_signal)(int) = SIG_DFL;
};

// Frame files smaller than the limit, an index that reaches it: the line that cannot be
// written fails the recording, with the index's name and the system's reason, and the index and
// the folder agree on the frames that are in place.
TEST(RecordingIndex, ALineThatCannotBeWrittenFailsTheRecording) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingConfig config;
    config.format = RecordFormat::Tiff;
    std::unique_ptr<Recording> recording = lxcam::test::startIn(dir, config);
    ASSERT_TRUE(recording);
    lxcam::RecordingStatus status;
    {
        FileSizeLimit limit(1000);  // a TIFF of 8 x 1 pixels: 150 bytes; a line: about 200
        ASSERT_TRUE(limit.set());
        LentFrame camera(GRAY8, 8, 8, 1);
        for (int n = 1; n <= 20; ++n) {
            camera.fill(n);
            recording->offer(camera, n, std::chrono::steady_clock::now());
        }
        status = recording->finish();
    }
    EXPECT_TRUE(recording->failed());
    EXPECT_TRUE(status.error.contains(QStringLiteral("frames.jsonl: File too large")))
        << status.error.toStdString();
    const std::vector<QJsonObject> index = lxcam::test::indexOf(dir);
    EXPECT_GT(status.recorded, 0);
    EXPECT_EQ(static_cast<std::size_t>(status.recorded), index.size());
    QStringList indexed{QStringLiteral("frames.jsonl")};
    for (const QJsonObject& line : index) indexed << line.value(QStringLiteral("file")).toString();
    indexed.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), indexed);
}

// The raw file keeps only the frames its index names: the frame whose index line failed is
// cut off again, so that frames.raw never holds bytes no line accounts for.
TEST(RecordingIndex, ALineThatCannotBeWrittenTakesItsRawFrameBack) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingConfig config;
    config.format = RecordFormat::Raw;
    std::unique_ptr<Recording> recording = lxcam::test::startIn(dir, config);
    ASSERT_TRUE(recording);
    lxcam::RecordingStatus status;
    {
        FileSizeLimit limit(1000);  // frames of 8 bytes never reach it; index lines do
        ASSERT_TRUE(limit.set());
        LentFrame camera(GRAY8, 8, 8, 1);
        for (int n = 1; n <= 20; ++n) {
            camera.fill(n);
            recording->offer(camera, n, std::chrono::steady_clock::now());
        }
        status = recording->finish();
    }
    EXPECT_TRUE(recording->failed());
    EXPECT_GT(status.recorded, 0);
    EXPECT_EQ(static_cast<std::size_t>(status.recorded), lxcam::test::indexOf(dir).size());
    EXPECT_EQ(QFileInfo(QDir(dir.path()).filePath(QStringLiteral("frames.raw"))).size(),
              8 * status.recorded);
}

// Two writers on a small disk, the one with the first frame held until the other has gone
// through all later frames, filling the disk: the later frames, which would be taken back once
// the first failed, give it their room. The recording keeps the frames before its first failed
// write, whatever order the writers came in; the index and the folder agree.
TEST(RecordingFullDisk, AFrameHeldBackGetsTheRoomOfTheFramesAfterIt) {
    SmallDisk disk;
    bool skip = false;
    const std::string problem = disk.mount("lxcam-record-held", "64k", &skip);
    if (skip)
        GTEST_SKIP() << problem;
    ASSERT_EQ(problem, "");
    std::promise<void> letGo;
    std::shared_future<void> go = letGo.get_future().share();
    std::atomic<int> writes{0};
    RecordingConfig config;
    config.directory = QString::fromStdString(disk.path());
    config.format = RecordFormat::Tiff;
    config.writers = 2;
    config.beforeWrite = [go, &writes] {
        if (writes++ == 0)
            go.wait();
    };
    QString error;
    std::unique_ptr<Recording> recording = Recording::start(config, &error);
    ASSERT_TRUE(recording) << error.toStdString();
    LentFrame camera(GRAY8, 8, 32, 32);  // a page of the disk each: far more than it holds
    for (int n = 1; n <= 60; ++n) {
        camera.fill(n);
        recording->offer(camera, n, std::chrono::steady_clock::now());
    }
    // The other writer is through once the held frame's buffer is the only one out.
    while (recording->status().poolInUse > 32u * 32u)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    letGo.set_value();
    const lxcam::RecordingStatus status = recording->finish();
    EXPECT_TRUE(status.error.endsWith(QStringLiteral(": No space left on device")))
        << status.error.toStdString();
    EXPECT_GE(status.recorded, 1);
    QStringList indexed{QStringLiteral("frames.jsonl")};
    int frame = 0;
    QFile file(QDir(config.directory).filePath(QStringLiteral("frames.jsonl")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(object.value(QStringLiteral("frame")).toInt(), ++frame);
        indexed << object.value(QStringLiteral("file")).toString();
    }
    EXPECT_EQ(frame, status.recorded);
    indexed.sort();
    EXPECT_EQ(QDir(config.directory).entryList(QDir::Files, QDir::Name), indexed);
}

}  // namespace
