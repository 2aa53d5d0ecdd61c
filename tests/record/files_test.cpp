// The file of each frame as another process sees the folder: a frame's name only ever names a
// complete file, also when the file's close reports a failed write; and the PNG encoder reading
// the pool's buffer as it is where Qt can.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <map>

#include "FailingCalls.h"
#include "LentFrame.h"
#include "RecordingDir.h"
#include "record/PngImage.h"
#include "record/Recording.h"

namespace {

using lxcam::RecordFormat;
using lxcam::RecordingConfig;
using lxcam::test::LentFrame;

// What happened to each name in a folder while it was watched (inotify's masks, or'ed).
class FolderWatch {
public:
    explicit FolderWatch(const QString& dir) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(),
                                          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FolderWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_watch >= 0; }
    // Every event so far (the recording has finished: they are all queued).
    std::map<QString, std::uint32_t> events() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    m_events[QFile::decodeName(event->name)] |= event->mask;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_events;
    }

private:
    int m_fd;
    int m_watch = -1;
    std::map<QString, std::uint32_t> m_events;
};

// Large enough frames that a file is written in more than one go, by two writers: no frame's
// name is ever created empty or written to, each comes at once with its whole file (a rename),
// and nothing else is left in the folder.
TEST(FrameFiles, ANameOnlyEverNamesACompleteFile) {
    for (const RecordFormat format : {RecordFormat::Tiff, RecordFormat::Png}) {
        SCOPED_TRACE(lxcam::recordFormatName(format).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        FolderWatch watch(dir.path());
        ASSERT_TRUE(watch.watching());
        RecordingConfig config;
        config.format = format;
        config.writers = 2;
        config.index = false;
        std::unique_ptr<lxcam::Recording> recording = lxcam::test::startIn(dir, config);
        ASSERT_TRUE(recording);
        LentFrame camera(GRAY8, 8, 512, 512);
        for (int n = 1; n <= 4; ++n) {
            camera.fill(n);
            recording->offer(camera, n, std::chrono::steady_clock::now());
        }
        const lxcam::RecordingStatus status = recording->finish();
        ASSERT_EQ(status.recorded, 4) << status.error.toStdString();

        QStringList names;
        for (const QString& path : status.files) names << QFileInfo(path).fileName();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), names);
        const std::map<QString, std::uint32_t> events = watch.events();
        for (const QString& name : names) {
            ASSERT_TRUE(events.count(name)) << name.toStdString();
            EXPECT_EQ(events.at(name) & (IN_MODIFY | IN_CLOSE_WRITE), 0u)
                << name.toStdString() << " was written under its own name";
        }
    }
}

// A frame file whose close fails (where a network file system reports a write it could not
// make) is a failed write: nothing under the frame's name, no NAME.part left, an empty index,
// and the recording's error names the frame's file in the system's words.
TEST(FrameFiles, AFileWhoseCloseFailsIsNotPutInPlace) {
    for (const RecordFormat format : {RecordFormat::Tiff, RecordFormat::Png}) {
        SCOPED_TRACE(lxcam::recordFormatName(format).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        lxcam::test::FailingCall failing(lxcam::test::FailingCall::PartClose,
                                         dir.path().toStdString());
        RecordingConfig config;
        config.format = format;
        std::unique_ptr<lxcam::Recording> recording = lxcam::test::startIn(dir, config);
        ASSERT_TRUE(recording);
        LentFrame camera(GRAY8, 8, 8, 8);
        camera.fill(1);
        recording->offer(camera, 1, std::chrono::steady_clock::now());
        const lxcam::RecordingStatus status = recording->finish();
        const QString name =
            QStringLiteral("frame_000001.") + (format == RecordFormat::Tiff ? "tif" : "png");
        EXPECT_EQ(status.error.toStdString(), QStringLiteral("cannot write %1: %2")
                                                  .arg(QDir(dir.path()).absoluteFilePath(name),
                                                       QString::fromLocal8Bit(std::strerror(EIO)))
                                                  .toStdString());
        EXPECT_EQ(status.recorded, 0);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("frames.jsonl")});
        EXPECT_TRUE(lxcam::test::indexOf(dir).empty());
    }
}

struct PngRow {
    const char* name;
    PixelFormat format;
    int bitsPerPixel;
    bool asItIs;  // Qt reads the frame's rows as they are
};

void PrintTo(const PngRow& row, std::ostream* os) {
    *os << row.name;
}

class PngSource : public ::testing::TestWithParam<PngRow> {};

// The picture is frameToImage's in every layout; where Qt reads the rows as they are, it is
// the frame's own bytes, not a copy of them.
TEST_P(PngSource, IsTheFramesOwnBytesWhereItCanBe) {
    const PngRow& row = GetParam();
    LentFrame camera(row.format, row.bitsPerPixel, 5, 3);
    camera.fill(2);
    const lxcam::FrameCopy frame = camera.copy(2);
    QString error;
    const QImage image = lxcam::pngImageOf(frame, &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(image.constBits() == frame.bytes.data(), row.asItIs);
    const QImage expected = lxcam::frameToImage(frame, &error);
    ASSERT_EQ(image.size(), expected.size());
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.pixelColor(x, y).rgba64(), expected.pixelColor(x, y).rgba64());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PngSource,
    ::testing::Values(PngRow{"Gray8", GRAY8, 8, true}, PngRow{"Gray16", GRAY16, 16, true},
                      PngRow{"Rgb24", RGB24, 24, true}, PngRow{"Bgr24", BGR24, 24, false},
                      PngRow{"Rgb32", RGB32, 32, false}, PngRow{"Rgb48", RGB48, 48, false}),
    [](const ::testing::TestParamInfo<PngRow>& p) { return std::string(p.param.name); });

// A frame the PNG encoder cannot picture is a failed write in frameToImage's words (not the
// encoder's), and no file is in place under its name.
TEST(FrameFiles, APngOfAFrameItCannotPictureIsAFailedWrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingConfig config;
    config.format = RecordFormat::Png;
    std::unique_ptr<lxcam::Recording> recording = lxcam::test::startIn(dir, config);
    ASSERT_TRUE(recording);
    LentFrame camera(None, 8, 4, 4);
    camera.fill(1);
    recording->offer(camera, 1, std::chrono::steady_clock::now());
    const lxcam::RecordingStatus status = recording->finish();
    QString why;
    ASSERT_TRUE(lxcam::frameToImage(camera.copy(1), &why).isNull());
    const QString path = QDir(dir.path()).absoluteFilePath(QStringLiteral("frame_000001.png"));
    EXPECT_EQ(status.error.toStdString(),
              QStringLiteral("cannot write %1: %2").arg(path, why).toStdString());
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
