#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FramePool.h"
#include "FrameWriter.h"
#include "LentFrameTaker.h"
#include "Writeback.h"

namespace lxcam {

struct RecordingConfig {
    QString directory;  // exists and is writable
    RecordFormat format = RecordFormat::Raw;
    std::uint64_t poolBytes = std::uint64_t{1} << 30;
    int writers = 1;  // threads that encode and write (raw: always one, the file is sequential)
    // DIR/frames.jsonl, one line per frame in place; without it the files are only listed.
    bool index = true;
    // Each file through a temporary one, synced and renamed over an existing file (--save-every,
    // which may overwrite); otherwise files are new (never overwritten) and synced at the end.
    bool replaceFiles = false;
    // Tests only: each write waits this long first, to show what a slow disk does; and is
    // called before each write (on the writer's thread), to hold the writers where a test wants.
    std::chrono::milliseconds writeDelay{0};
    std::function<void()> beforeWrite;
    // Tests only: in place of handing each written piece to the disk ahead of the final sync.
    Writeback::Start startWriteback;
};

struct RecordingStatus {
    std::int64_t recorded = 0;  // frames in place (in the index, when there is one)
    std::int64_t dropped = 0;   // frames that found the pool full (or could not be copied)
    std::vector<std::int64_t> firstDropped;  // their numbers, the first kFirstDropped
    std::uint64_t bytesWritten = 0;          // pixel bytes in place
    std::uint64_t poolInUse = 0;
    std::uint64_t poolBytes = 0;
    QString error;        // the write that failed, in the system's words; empty while none did
    bool synced = false;  // finish() put every file on the disk
    double seconds = 0;   // from the first frame offered to the end of finish()'s sync
    QStringList files;    // the files in place, in frame order (without an index only)
};

// Frames copied inside OnImageReady into a bounded pool and written by writer threads, so the
// SDK's thread never waits for a disk: raw (DIR/frames.raw, the frames back to back), tiff or
// png (one file per frame, DIR/frame_NNNNNN.tif / .png, NNNNNN the frame's number, written as
// NAME.part and renamed once complete, so a frame's name never names a torn file). A frame
// that finds the pool full is dropped and counted. What the writers put into the page cache is
// handed on to the disk at once (Writeback), so the sync at the end has little left. The first
// failed write stops the recording: what was written before it stays, the index and the files
// agree, later frames are not kept. The format is its writer's (FrameWriter): the files, their
// names and their encoding.
class Recording final : public LentFrameTaker {
public:
    static constexpr std::size_t kFirstDropped = 10;

    // Creates the recording's own files (refusing existing ones) and starts the writers; null,
    // with the reason in *error, when the folder cannot be written in or a file cannot be made.
    static std::unique_ptr<Recording> start(const RecordingConfig& config, QString* error);
    // Finishes a recording the host did not finish(): what was offered is written and synced.
    ~Recording() override;

    void offer(const ICameraObject& camera, std::int64_t frame,
               std::chrono::steady_clock::time_point arrival) override;
    // Whether a frame without a layout (announced as None) can be kept: only as raw bytes.
    bool takesUnformatted() const { return m_frameWriter->takesUnformatted(); }

    RecordingStatus status() const;
    bool failed() const;
    // Writes what is queued (unless a write failed), stops the writers and syncs the files and
    // the folder. Call once the camera has stopped.
    RecordingStatus finish();
    // Once the camera has stopped, from any thread, before or during finish(): takes the frames
    // still waiting for a writer out of the queue unwritten (a host that was told to stop), so
    // that finish() only ends the writes under way and syncs what is in place. Answers how many.
    std::int64_t abandonQueued();
    // After finish(): takes away the recording's own files when no frame got into them, so that
    // a run that recorded nothing leaves the folder free for the next.
    void removeIfEmpty();

    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

private:
    struct Job;
    struct Done;

    explicit Recording(const RecordingConfig& config);
    bool openFiles(QString* error);
    void removeIndex();  // closes the index and takes it away
    void writerLoop();
    Done write(const Job& job);
    bool takeBackAfter(std::int64_t sequence, int reason);
    void complete(std::int64_t sequence, Done&& done);
    void keep(const Done& done);
    void undo(const Done& done);
    void failWith(const QString& error);
    void sync();

    const RecordingConfig m_config;
    FramePool m_pool;
    mutable std::mutex m_mutex;
    std::mutex m_placing;  // held by the writer that puts frames in place (complete)
    std::condition_variable m_work;
    std::deque<Job> m_queue;
    std::map<std::int64_t, Done> m_done;  // written, waiting for the frames before them
    std::int64_t m_nextSequence = 0;      // given to the next frame taken
    std::int64_t m_nextInPlace = 0;       // the next frame the index (or the list) takes
    bool m_stopping = false;
    bool m_finished = false;
    bool m_haveFirstArrival = false;
    std::chrono::steady_clock::time_point m_firstArrival{};
    RecordingStatus m_status;
    RecordFolder m_folder;                       // open (fd) once start() has got that far
    std::unique_ptr<FrameWriter> m_frameWriter;  // made once the folder is open
    int m_indexFd = -1;
    std::uint64_t m_indexBytes = 0;  // under m_placing
    std::vector<std::thread> m_writers;
    std::unique_ptr<Writeback> m_writeback;  // stopped before the final sync
};

}  // namespace lxcam
