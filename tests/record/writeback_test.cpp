// The head start a recording gives the disk: every piece written is handed on, on threads of
// its own, so that a disk whose queue is full never holds a writer.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "LentFrame.h"
#include "record/Recording.h"
#include "record/Writeback.h"

namespace {

using lxcam::RecordFormat;
using lxcam::Recording;
using lxcam::RecordingConfig;
using lxcam::Writeback;
using lxcam::WritebackPiece;
using lxcam::test::LentFrame;

// The pieces handed to the disk, as the test sees them; the first can be held until let go.
class Disk {
public:
    explicit Disk(bool holdFirst = false) : m_held(holdFirst) {}
    Writeback::Start start() {
        return [this](const WritebackPiece& piece) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_pieces.push_back(piece);
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_held; });
        };
    }
    void waitForFirst() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pieces.empty(); });
    }
    // Whether n pieces came within the time (which only a piece left waiting runs out).
    bool waitFor(std::size_t n, std::chrono::seconds within) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, within, [&] { return m_pieces.size() >= n; });
    }
    void letGo() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    std::vector<WritebackPiece> pieces() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pieces;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<WritebackPiece> m_pieces;
    bool m_held;
};

// While the disk holds the first piece, the next ones are taken at once (the writer goes on);
// ranges that follow each other wait as one, and nothing waiting is lost when it stops.
TEST(Writeback, PiecesAreTakenWhileTheDiskHoldsOne) {
    Disk disk(true);
    Writeback writeback(-1, 1, disk.start());
    writeback.range(5, 0, 10);
    disk.waitForFirst();
    writeback.range(5, 10, 10);
    writeback.range(5, 20, 10);
    writeback.range(6, 30, 10);  // another file: not joined
    writeback.file("frame_000001.tif");
    writeback.range(5, 40, 10);
    disk.letGo();
    writeback.stop();

    const std::vector<WritebackPiece> pieces = disk.pieces();
    struct Expected {
        int fd;
        const char* name;
        off_t offset, length;
    };
    const std::vector<Expected> expected{{5, "", 0, 10},
                                         {5, "", 10, 20},
                                         {6, "", 30, 10},
                                         {-1, "frame_000001.tif", 0, 0},
                                         {5, "", 40, 10}};
    ASSERT_EQ(pieces.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(pieces[i].fd, expected[i].fd) << i;
        EXPECT_EQ(pieces[i].name, QByteArray(expected[i].name)) << i;
        EXPECT_EQ(pieces[i].offset, expected[i].offset) << i;
        EXPECT_EQ(pieces[i].length, expected[i].length) << i;
    }
}

// A piece that comes while the threads are idle is started then, not at the end.
TEST(Writeback, APieceIsStartedAsItComes) {
    Disk disk;
    Writeback writeback(-1, 1, disk.start());
    writeback.file("a.tif");
    ASSERT_TRUE(disk.waitFor(1, std::chrono::seconds(30)));
    // Time for the thread to go back to waiting, so that the next piece has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writeback.file("b.tif");
    EXPECT_TRUE(disk.waitFor(2, std::chrono::seconds(30)));
}

// Going away is stopping: what waits is started, and no thread is left behind.
TEST(Writeback, GoingAwayStartsWhatWaits) {
    Disk disk(true);
    {
        Writeback writeback(-1, 2, disk.start());
        writeback.file("a.tif");
        disk.waitForFirst();
        writeback.file("b.tif");
        disk.letGo();
    }
    const std::vector<WritebackPiece> pieces = disk.pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].name, QByteArray("b.tif"));
}

// Every byte a recording writes is handed to the disk before its final sync: the raw file from
// its start to its end, each TIFF by name.
TEST(Writeback, EveryFrameOfARecordingIsHandedOn) {
    for (const RecordFormat format : {RecordFormat::Raw, RecordFormat::Tiff}) {
        SCOPED_TRACE(lxcam::recordFormatName(format).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Disk disk;
        RecordingConfig config;
        config.directory = dir.path();
        config.format = format;
        config.writers = 2;
        config.startWriteback = disk.start();
        QString error;
        std::unique_ptr<Recording> recording = Recording::start(config, &error);
        ASSERT_TRUE(recording) << error.toStdString();
        LentFrame camera(GRAY8, 8, 4, 4);
        for (int n = 1; n <= 6; ++n) {
            camera.fill(n);
            recording->offer(camera, n, std::chrono::steady_clock::now());
        }
        ASSERT_EQ(recording->finish().recorded, 6);

        std::vector<WritebackPiece> pieces = disk.pieces();
        if (format == RecordFormat::Raw) {
            std::sort(pieces.begin(), pieces.end(),
                      [](const auto& a, const auto& b) { return a.offset < b.offset; });
            off_t end = 0;
            for (const WritebackPiece& piece : pieces) {
                EXPECT_GE(piece.fd, 0);
                EXPECT_EQ(piece.offset, end);
                end = piece.offset + piece.length;
            }
            EXPECT_EQ(end, 6 * 16);
        } else {
            std::set<QByteArray> names;
            for (const WritebackPiece& piece : pieces) names.insert(piece.name);
            EXPECT_EQ(pieces.size(), 6u);
            EXPECT_EQ(names, (std::set<QByteArray>{"frame_000001.tif", "frame_000002.tif",
                                                   "frame_000003.tif", "frame_000004.tif",
                                                   "frame_000005.tif", "frame_000006.tif"}));
        }
    }
}

}  // namespace
