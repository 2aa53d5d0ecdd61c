// Where frames are saved: the checks made before the camera opens, and a write that fails
// half-way (here: a file-size limit the kernel enforces), which must leave nothing behind and an
// existing file as it was.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>

#include "OwnDevices.h"
#include "host/FrameImage.h"
#include "lxcam/SaveTarget.h"

namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A folder with the targets the rows name: an existing image, a FIFO, symbolic links, and a
// link to a null device of the test's own (OwnDevices; where none can be made, devicesProblem
// says why and the row that needs it is skipped).
struct Targets {
    QTemporaryDir dir;
    OwnDevices devices;
    std::string devicesProblem;
    QString at(const char* name) const { return dir.filePath(QLatin1String(name)); }
    Targets() {
        bool skip = false;
        devicesProblem = devices.make(&skip);
        writeFile(at("existing.png"), "old picture\n");
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
        mkfifo(QFile::encodeName(at("fifo.png")).constData(), 0600);
        QFile::link(at("missing/target.png"), at("dangling.png"));
        QFile::link(at("loop-b.png"), at("loop-a.png"));
        QFile::link(at("loop-a.png"), at("loop-b.png"));
        QFile::link(at("existing.png"), at("link-to-existing.png"));
        QFile::link(at("folder"), at("link-to-folder"));
        if (devicesProblem.empty())
            QFile::link(QString::fromStdString(devices.null()), at("device.png"));
        QFile::link(at("missing-folder"), at("dangling-folder"));
        QFile::link(at("loop-dir-b"), at("loop-dir-a"));
        QFile::link(at("loop-dir-a"), at("loop-dir-b"));
    }
};

struct TargetRow {
    const char* name;
    bool folder;         // checkSaveFolder, else checkSaveFile
    const char* target;  // in the fixture's folder, or an absolute path
    const char* says;    // empty: accepted
};

void PrintTo(const TargetRow& row, std::ostream* os) {
    *os << row.name;
}

class SaveTargetCheck : public ::testing::TestWithParam<TargetRow> {};

// Every target is refused or accepted before the camera opens, and the check itself changes
// nothing: an existing file keeps its bytes, a FIFO is not opened (which would block).
TEST_P(SaveTargetCheck, RefusesWhatCannotHoldAFrameAndLeavesTheTargetAsItWas) {
    const TargetRow& row = GetParam();
    const Targets targets;
    ASSERT_TRUE(targets.dir.isValid());
    if (std::strcmp(row.target, "device.png") == 0 && !targets.devicesProblem.empty()) {
        GTEST_SKIP() << targets.devicesProblem;
    }
    const QString target =
        row.target[0] == '/' ? QString::fromLatin1(row.target) : targets.at(row.target);
    QByteArray format;
    const QString answer =
        row.folder ? lxcam::checkSaveFolder(target) : lxcam::checkSaveFile(target, &format);
    if (row.says[0] == '\0') {
        EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
    } else {
        EXPECT_TRUE(answer.contains(QString::fromUtf8(row.says))) << answer.toStdString();
        EXPECT_TRUE(answer.contains(target)) << answer.toStdString();
    }
    EXPECT_EQ(contentOf(targets.at("existing.png")), QByteArray("old picture\n"));
    EXPECT_FALSE(QFile::exists(targets.at("missing")));
    EXPECT_TRUE(!targets.devicesProblem.empty() || targets.devices.intact("null"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SaveTargetCheck,
    ::testing::Values(
        TargetRow{"NewFile", false, "new.png", ""},
        TargetRow{"ExistingFile", false, "existing.png", ""},
        TargetRow{"LinkToAFile", false, "link-to-existing.png", ""},
        TargetRow{"Folder", false, "folder", "is a folder"},
        TargetRow{"LinkToAFolder", false, "link-to-folder", "is a folder"},
        TargetRow{"Fifo", false, "fifo.png", "is not a regular file"},
        TargetRow{"Device", false, "device.png", "is not a regular file"},
        TargetRow{"DanglingLink", false, "dangling.png", "is a symbolic link to nothing"},
        TargetRow{"LinkLoop", false, "loop-a.png", "Too many levels of symbolic links"},
        TargetRow{"BelowALinkLoop", false, "loop-dir-a/x.png", "Too many levels of symbolic links"},
        TargetRow{"FolderNew", true, "frames", ""},
        TargetRow{"FolderLinkToAFolder", true, "link-to-folder", ""},
        TargetRow{"FolderDanglingLink", true, "dangling-folder", "is a symbolic link to nothing"},
        TargetRow{"FolderLinkLoop", true, "loop-dir-a", "Too many levels of symbolic links"},
        TargetRow{"FolderIsAFile", true, "existing.png", "is not a folder"}),
    [](const ::testing::TestParamInfo<TargetRow>& p) { return std::string(p.param.name); });

// A folder that is there but takes no files: for root (whom permissions do not stop) the
// file system is named, since the system's own "No such file or directory" would mislead.
TEST(SaveTargetCheck, AFolderThatCreatesNoFilesSaysWhy) {
    QByteArray format;
    const QString answer = lxcam::checkSaveFile(QStringLiteral("/proc/lxcam-x.png"), &format);
    const QString expected = geteuid() == 0
                                 ? QStringLiteral(
                                       "cannot write in the folder /proc: the proc "
                                       "file system creates no files there")
                                 : QStringLiteral("cannot write in the folder /proc: %1")
                                       .arg(QString::fromLocal8Bit(std::strerror(EACCES)));
    EXPECT_EQ(answer.toStdString(), expected.toStdString());
}

// A frame of noise, so that no format packs it into less than a kilobyte.
lxcam::FrameCopy noisyFrame(int side = 256) {
    lxcam::FrameCopy frame;
    frame.format = {side, side, 24, RGB24};
    frame.bytes.resize(static_cast<std::size_t>(side) * side * 3);
    std::mt19937 random(11);
    for (auto& b : frame.bytes) b = static_cast<unsigned char>(random());
    return frame;
}

// Files larger than limit bytes fail to be written (EFBIG) while it lives, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_previous = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the process
        rlimit lower = m_saved;
        lower.rlim_cur = limit;
        m_active = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previous);
    }
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_previous)(int) = nullptr;
    bool m_active = false;
};

struct FailedWriteRow {
    const char* name;
    const char* writer;
    const char* file;
};

void PrintTo(const FailedWriteRow& row, std::ostream* os) {
    *os << row.name;
}

class FailedWrite : public ::testing::TestWithParam<FailedWriteRow> {};

// Each format: the error names the system's reason, the folder holds what it held before, and
// an image that was there keeps its bytes. A small image fails only when its buffered bytes are
// flushed, a large one already while it is written.
TEST_P(FailedWrite, LeavesNothingAndKeepsTheOldFile) {
    const FailedWriteRow& row = GetParam();
    constexpr rlim_t kLimit = 1024;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("fresh.%1").arg(QLatin1String(row.file)));
    const QString existing = dir.filePath(QStringLiteral("old.%1").arg(QLatin1String(row.file)));
    writeFile(existing, "old picture\n");
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    for (const int side : {40, 256}) {
        const lxcam::FrameCopy frame = noisyFrame(side);
        for (const QString& path : {fresh, existing}) {
            SCOPED_TRACE(path.toStdString() + " of side " + std::to_string(side));
            QString error;
            bool saved = true;
            {
                const FileSizeLimit limit(kLimit);
                ASSERT_TRUE(limit.active());
                saved = lxcam::saveImage(frame, path, row.writer, &error);
            }
            EXPECT_FALSE(saved);
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
            EXPECT_TRUE(error.contains(reason)) << error.toStdString();
            EXPECT_EQ(
                QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(),
                QFileInfo(existing).fileName().toStdString());
            EXPECT_EQ(contentOf(existing), QByteArray("old picture\n"));
        }
    }
    // Without the limit the frame is written, over the old file too.
    QString error;
    EXPECT_TRUE(lxcam::saveImage(noisyFrame(40), existing, row.writer, &error))
        << error.toStdString();
    EXPECT_GT(QFileInfo(existing).size(), static_cast<qint64>(kLimit));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FailedWrite,
    ::testing::Values(FailedWriteRow{"Png", "png", "png"}, FailedWriteRow{"Tiff", "tiff", "tif"},
                      FailedWriteRow{"WebP", "webp", "webp"}, FailedWriteRow{"Jpeg", "jpeg", "jpg"},
                      FailedWriteRow{"Bmp", "bmp", "bmp"}, FailedWriteRow{"Ppm", "ppm", "ppm"}),
    [](const ::testing::TestParamInfo<FailedWriteRow>& p) { return std::string(p.param.name); });

// A device or FIFO at the path is never replaced by a file, whoever asks (the viewer's Ctrl+S
// has no check before). The device is a null device of the test's own (OwnDevices), so that a
// broken check replaces nothing that other programs use.
TEST(FailedWrite, NoFileReplacesADevice) {
    OwnDevices devices;
    LXTEST_MAKE_OWN_DEVICES(devices);
    QString error;
    EXPECT_FALSE(
        lxcam::saveImage(noisyFrame(), QString::fromStdString(devices.null()), "png", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
    EXPECT_TRUE(devices.intact("null"));
    EXPECT_EQ(QDir(QString::fromStdString(devices.folder()))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList({QStringLiteral("full"), QStringLiteral("null"), QStringLiteral("zero")}))
        << "a file was left beside the device";
}

}  // namespace
