// The recording engine on camera objects of its own: what reaches the disk is the frame that
// was lent, in a file common readers open, and the pool's bound holds whatever the writers do.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "LentFrame.h"
#include "RecordingDir.h"
#include "host/FrameImage.h"
#include "record/FramePool.h"
#include "record/Recording.h"

namespace {

using lxcam::FrameCopy;
using lxcam::FramePool;
using lxcam::RecordFormat;
using lxcam::Recording;
using lxcam::RecordingConfig;
using lxcam::test::indexOf;
using lxcam::test::LentFrame;
using lxcam::test::startIn;

struct TiffRow {
    const char* name;
    PixelFormat format;
    int bitsPerPixel;
    int depth;  // bits per pixel of the image the TIFF reader answers
};

void PrintTo(const TiffRow& row, std::ostream* os) {
    *os << row.name;
}

class TiffFiles : public ::testing::TestWithParam<TiffRow> {};

// Qt's TIFF reader (libtiff underneath) gives back the picture the PNG path makes of the same
// frame: 16-bit samples at full depth, red as red.
TEST_P(TiffFiles, ReadBackAsTheFrameWas) {
    const TiffRow& row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingConfig config;
    config.format = RecordFormat::Tiff;
    std::unique_ptr<Recording> recording = startIn(dir, config);
    ASSERT_TRUE(recording);
    LentFrame camera(row.format, row.bitsPerPixel, 5, 3);
    camera.fill(7);
    recording->offer(camera, 7, std::chrono::steady_clock::now());
    const lxcam::RecordingStatus status = recording->finish();
    EXPECT_EQ(status.recorded, 1);
    EXPECT_TRUE(status.error.isEmpty()) << status.error.toStdString();

    const QString file = dir.filePath(QStringLiteral("frame_000007.tif"));
    EXPECT_EQ(status.bytesWritten, static_cast<std::uint64_t>(QFileInfo(file).size()));
    QImageReader reader(file, "tiff");
    const QImage read = reader.read();
    ASSERT_FALSE(read.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(read.depth(), row.depth);
    QString error;
    const QImage expected = lxcam::frameToImage(camera.copy(7), &error);
    ASSERT_FALSE(expected.isNull()) << error.toStdString();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(read.pixelColor(x, y).rgba64(), expected.pixelColor(x, y).rgba64())
                << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TiffFiles,
    ::testing::Values(TiffRow{"Gray8", GRAY8, 8, 8}, TiffRow{"Gray16", GRAY16, 16, 16},
                      TiffRow{"Rgb24", RGB24, 24, 32}, TiffRow{"Bgr24", BGR24, 24, 32},
                      TiffRow{"Rgb32", RGB32, 32, 32}, TiffRow{"Bgr32", BGR32, 32, 32},
                      TiffRow{"Rgb48", RGB48, 48, 64}),
    [](const ::testing::TestParamInfo<TiffRow>& p) { return std::string(p.param.name); });

// A frame of one row (a line-scan camera) is a picture like any other.
TEST(TiffFiles, OneRowFrameIsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingConfig config;
    config.format = RecordFormat::Tiff;
    std::unique_ptr<Recording> recording = startIn(dir, config);
    ASSERT_TRUE(recording);
    LentFrame camera(GRAY8, 8, 64, 1);
    camera.fill(1);
    recording->offer(camera, 1, std::chrono::steady_clock::now());
    EXPECT_EQ(recording->finish().recorded, 1);
    const QImage read(dir.filePath(QStringLiteral("frame_000001.tif")), "tiff");
    ASSERT_EQ(read.size(), QSize(64, 1));
    EXPECT_EQ(qGray(read.pixel(0, 0)), 1);
}

// A raw recording is the frames back to back; each index line says where its frame lies, and
// the lines come in the frames' order.
TEST(RawRecording, IndexNamesEachFrameWhereItLies) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<Recording> recording = startIn(dir, RecordingConfig{});
    ASSERT_TRUE(recording);
    LentFrame camera(GRAY16, 16, 4, 2);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= 5; ++n) {
        camera.fill(n);
        recording->offer(camera, n, start + std::chrono::milliseconds(10 * n));
    }
    const lxcam::RecordingStatus status = recording->finish();
    EXPECT_EQ(status.recorded, 5);
    EXPECT_EQ(status.bytesWritten, 5u * 16u);
    EXPECT_TRUE(status.synced);

    QFile raw(dir.filePath(QStringLiteral("frames.raw")));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    const std::vector<QJsonObject> index = indexOf(dir);
    ASSERT_EQ(index.size(), 5u);
    for (int n = 1; n <= 5; ++n) {
        const QJsonObject& line = index[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(line.value(QStringLiteral("frame")).toInt(), n);
        EXPECT_EQ(line.value(QStringLiteral("moduleFrameCount")).toInt(), n);
        EXPECT_EQ(line.value(QStringLiteral("pixelFormat")).toString(), QStringLiteral("GRAY16"));
        EXPECT_EQ(line.value(QStringLiteral("bitsPerPixel")).toInt(), 16);
        EXPECT_EQ(line.value(QStringLiteral("width")).toInt(), 4);
        EXPECT_EQ(line.value(QStringLiteral("height")).toInt(), 2);
        EXPECT_EQ(line.value(QStringLiteral("file")).toString(), QStringLiteral("frames.raw"));
        EXPECT_NEAR(line.value(QStringLiteral("arrivalSeconds")).toDouble(), 0.01 * (n - 1), 1e-9);
        const int offset = line.value(QStringLiteral("offset")).toInt();
        EXPECT_EQ(offset, 16 * (n - 1));
        EXPECT_EQ(line.value(QStringLiteral("bytes")).toInt(), 16);
        camera.fill(n);
        const FrameCopy expected = camera.copy(n);
        EXPECT_EQ(bytes.mid(offset, 16),
                  QByteArray(reinterpret_cast<const char*>(expected.bytes.data()), 16));
    }
}

// Holds the writers until the test lets them go.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// With the writers held, the pool takes as many frames as fit; the rest are dropped and counted
// by number, and the frames taken are all written once the writers go on.
TEST(RecordingPool, FramesThatFindItFullAreDroppedAndCounted) {
    for (const RecordFormat format : {RecordFormat::Raw, RecordFormat::Tiff, RecordFormat::Png}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Gate gate;
        RecordingConfig config;
        config.format = format;
        config.poolBytes = 3 * 64;  // three frames of 64 bytes
        config.writers = 2;
        config.beforeWrite = [&gate] { gate.wait(); };
        std::unique_ptr<Recording> recording = startIn(dir, config);
        ASSERT_TRUE(recording);
        LentFrame camera(GRAY8, 8, 8, 8);
        for (int n = 1; n <= 20; ++n) {
            camera.fill(n);
            recording->offer(camera, n, std::chrono::steady_clock::now());
        }
        EXPECT_EQ(recording->status().poolInUse, 3u * 64u);
        gate.open();
        const lxcam::RecordingStatus status = recording->finish();
        EXPECT_EQ(status.recorded, 3) << lxcam::recordFormatName(format).toStdString();
        EXPECT_EQ(status.dropped, 17);
        const std::vector<std::int64_t> first{4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        EXPECT_EQ(status.firstDropped, first);
        EXPECT_EQ(status.poolInUse, 0u);
        const std::vector<QJsonObject> index = indexOf(dir);
        ASSERT_EQ(index.size(), 3u);
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(index[static_cast<std::size_t>(n - 1)].value(QStringLiteral("frame")).toInt(),
                      n);
    }
}

// Buffers go back to the pool and are used again; a larger frame makes room by freeing smaller
// free buffers, and nothing is ever made beyond the limit.
TEST(FramePool, StaysWithinItsLimit) {
    FramePool pool(100);
    std::optional<FrameCopy> a = pool.take(60);
    ASSERT_TRUE(a);
    EXPECT_FALSE(pool.take(41));  // 60 + 41 > 100
    std::optional<FrameCopy> b = pool.take(40);
    ASSERT_TRUE(b);
    EXPECT_EQ(pool.inUse(), 100u);
    a->bytes.resize(60);
    const unsigned char* storage = a->bytes.data();
    pool.give(std::move(*a));
    std::optional<FrameCopy> again = pool.take(50);  // the 60-byte buffer, reused
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes.data(), storage);
    pool.give(std::move(*again));
    pool.give(std::move(*b));
    EXPECT_EQ(pool.inUse(), 0u);
    std::optional<FrameCopy> large = pool.take(100);  // both free buffers freed to make room
    ASSERT_TRUE(large);
    EXPECT_EQ(pool.inUse(), 100u);
    EXPECT_FALSE(pool.take(1));
}

// A folder that already holds the recording's files is never written over.
TEST(RecordingStart, RefusesFilesThatAreThere) {
    for (const char* name : {"frames.jsonl", "frames.raw"}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile existing(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("kept\n");
        existing.close();
        RecordingConfig config;
        config.directory = dir.path();
        QString error;
        EXPECT_FALSE(Recording::start(config, &error)) << name;
        EXPECT_TRUE(error.contains(QStringLiteral("File exists"))) << error.toStdString();
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        EXPECT_EQ(existing.readAll(), QByteArray("kept\n"));
        // Nothing of the refused recording stays behind: the folder is as it was.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString(),
                  name);
    }
}

// A file of a frame's name that is there is never written over: the write fails, the
// recording stops, and the index has nothing the folder does not.
TEST(RecordingStart, AFrameFileThatIsThereIsKept) {
    for (const RecordFormat format : {RecordFormat::Tiff, RecordFormat::Png}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString name = format == RecordFormat::Tiff ? QStringLiteral("frame_000002.tif")
                                                          : QStringLiteral("frame_000002.png");
        QFile existing(dir.filePath(name));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("kept\n");
        existing.close();
        RecordingConfig config;
        config.format = format;
        config.writers = 1;
        std::unique_ptr<Recording> recording = startIn(dir, config);
        ASSERT_TRUE(recording);
        LentFrame camera(GRAY8, 8, 8, 8);
        for (int n = 1; n <= 3; ++n) {
            camera.fill(n);
            recording->offer(camera, n, std::chrono::steady_clock::now());
        }
        const lxcam::RecordingStatus status = recording->finish();
        EXPECT_EQ(status.recorded, 1);
        EXPECT_TRUE(status.error.contains(QStringLiteral("File exists")))
            << status.error.toStdString();
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        EXPECT_EQ(existing.readAll(), QByteArray("kept\n"));
        EXPECT_EQ(indexOf(dir).size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(
            dir.filePath(QString(name).replace(QLatin1Char('2'), QLatin1Char('3')))));
    }
}

// A host that asks for fewer than one writer gets one: the frames are written all the same.
TEST(RecordingStart, FewerThanOneWriterIsOne) {
    for (const int writers : {0, -1}) {
        SCOPED_TRACE(writers);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        RecordingConfig config;
        config.format = RecordFormat::Tiff;
        config.writers = writers;
        std::unique_ptr<Recording> recording = startIn(dir, config);
        ASSERT_TRUE(recording);
        LentFrame camera(GRAY8, 8, 4, 4);
        camera.fill(1);
        recording->offer(camera, 1, std::chrono::steady_clock::now());
        EXPECT_EQ(recording->finish().recorded, 1);
    }
}

// The host's thread may come to finish() with any errno left from its own calls: a sync that
// succeeded is no failure for it.
TEST(RecordingEnd, ASyncThatSucceedsIsNoFailureWhateverErrnoWasBefore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<Recording> recording = startIn(dir, RecordingConfig{});
    ASSERT_TRUE(recording);
    LentFrame camera(GRAY8, 8, 4, 4);
    camera.fill(1);
    recording->offer(camera, 1, std::chrono::steady_clock::now());
    errno = ENOENT;
    const lxcam::RecordingStatus status = recording->finish();
    EXPECT_TRUE(status.synced);
    EXPECT_TRUE(status.error.isEmpty()) << status.error.toStdString();
    EXPECT_EQ(status.recorded, 1);
}

// A run that recorded nothing leaves the folder as it found it, free for the next.
TEST(RecordingStart, AnEmptyRecordingTakesItsFilesAway) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<Recording> recording = startIn(dir, RecordingConfig{});
    ASSERT_TRUE(recording);
    recording->removeIfEmpty();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
