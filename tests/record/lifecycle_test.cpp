// A recording's start and end as a host may get them wrong, and an index or a folder that
// cannot be written: refused at once with the system's reason, finished when forgotten, closing
// no descriptor but its own, and never ending as a success with frames missing from its index
// or a folder not on the disk.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "FailingCalls.h"
#include "LentFrame.h"
#include "RecordingDir.h"
#include "record/Recording.h"
#include "tests/tool/SmallDisk.h"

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

// A folder whose entries the disk did not take (the folder's fsync fails) is a failed
// recording: the frames are written and indexed, but finish() does not call them synced, and
// says why, naming the folder.
TEST(RecordingEnd, AFolderThatCannotBeSyncedFailsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    lxcam::test::FailingCall failing(lxcam::test::FailingCall::FolderSync,
                                     dir.path().toStdString());
    std::unique_ptr<Recording> recording = lxcam::test::startIn(dir, RecordingConfig{});
    ASSERT_TRUE(recording);
    LentFrame camera(GRAY8, 8, 8, 8);
    for (int n = 1; n <= 2; ++n) {
        camera.fill(n);
        recording->offer(camera, n, std::chrono::steady_clock::now());
    }
    const lxcam::RecordingStatus status = recording->finish();
    EXPECT_FALSE(status.synced);
    EXPECT_EQ(status.error.toStdString(),
              QStringLiteral("cannot write in %1: %2")
                  .arg(dir.path(), QString::fromLocal8Bit(std::strerror(EIO)))
                  .toStdString());
    EXPECT_EQ(status.recorded, 2);
}

// For its life, descriptor 0 (a host's stdin) is the read end of a pipe of its own; what was
// there before comes back after.
class OwnStdin {
public:
    OwnStdin() : m_before(::fcntl(0, F_DUPFD_CLOEXEC, 3)) {
        m_made = ::pipe2(m_pipe, O_CLOEXEC) == 0 && ::dup2(m_pipe[0], 0) == 0 &&
                 ::fstat(0, &m_stat) == 0;
    }
    ~OwnStdin() {
        if (m_before >= 0) {
            ::dup2(m_before, 0);
            ::close(m_before);
        } else {
            ::close(0);
        }
        for (int fd : m_pipe) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool made() const { return m_made; }
    // Whether descriptor 0 is still that pipe.
    bool stillThere() const {
        struct stat now {};
        return ::fstat(0, &now) == 0 && now.st_dev == m_stat.st_dev && now.st_ino == m_stat.st_ino;
    }

private:
    const int m_before;  // -1: descriptor 0 was not open
    int m_pipe[2] = {-1, -1};
    struct stat m_stat {};
    bool m_made = false;
};

// A host without stdin (descriptor 0 free, as a daemon may be started) records and syncs as
// any other, with its folder open as descriptor 0.
TEST(RecordingStart, AHostWithoutStdinRecordsAndSyncs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    OwnStdin stdinPipe;
    ASSERT_TRUE(stdinPipe.made()) << std::strerror(errno);
    ::close(0);
    std::unique_ptr<Recording> recording = lxcam::test::startIn(dir, RecordingConfig{});
    ASSERT_TRUE(recording);
    struct stat folder {};
    struct stat zero {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &folder), 0);
    ASSERT_EQ(::fstat(0, &zero), 0);
    ASSERT_EQ(zero.st_ino, folder.st_ino);  // the folder took descriptor 0
    LentFrame camera(GRAY8, 8, 8, 8);
    camera.fill(1);
    recording->offer(camera, 1, std::chrono::steady_clock::now());
    const lxcam::RecordingStatus status = recording->finish();
    EXPECT_TRUE(status.synced) << status.error.toStdString();
    EXPECT_EQ(status.recorded, 1);
}

struct DescriptorRow {
    const char* name;
    bool refused;  // start() refuses the folder (its index is there); otherwise an empty run
};

void PrintTo(const DescriptorRow& row, std::ostream* os) {
    *os << row.name;
}

class RecordingDescriptors : public ::testing::TestWithParam<DescriptorRow> {};

// A raw recording refused at start (before it made frames.raw), or one that took its empty
// files away, closes what it opened and nothing else: the host's stdin stays open.
TEST_P(RecordingDescriptors, OnlyItsOwnAreClosed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    OwnStdin stdinPipe;
    ASSERT_TRUE(stdinPipe.made()) << std::strerror(errno);
    RecordingConfig config;
    config.directory = dir.path();
    QString error;
    if (GetParam().refused) {
        QFile index(dir.filePath(QStringLiteral("frames.jsonl")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        EXPECT_FALSE(Recording::start(config, &error));
    } else {
        std::unique_ptr<Recording> recording = Recording::start(config, &error);
        ASSERT_TRUE(recording) << error.toStdString();
        recording->removeIfEmpty();
    }
    EXPECT_TRUE(stdinPipe.stillThere());
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordingDescriptors,
                         ::testing::Values(DescriptorRow{"RefusedAtStart", true},
                                           DescriptorRow{"EmptyRunTakenAway", false}),
                         [](const ::testing::TestParamInfo<DescriptorRow>& p) {
                             return std::string(p.param.name);
                         });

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
