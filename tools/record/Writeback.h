#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lxcam {

// A piece of a recording in the page cache: a range of a file the recording keeps open (fd), or
// a whole file of the folder that is already closed (name, with fd -1).
struct WritebackPiece {
    int fd = -1;
    QByteArray name;
    off_t offset = 0;
    off_t length = 0;  // 0 with a name: the whole file
};

// Starts the disk's writing of what a recording has just put into the page cache, on a thread
// of its own. The disk then works while the next frames are written, and the sync at the end
// finds little left; the writers never wait when the disk's queue is full, so the page cache
// goes on taking frames as it would without this. Only a head start: the recording's own sync
// makes the files durable and reports failures, so nothing here does.
class Writeback {
public:
    using Start = std::function<void(const WritebackPiece&)>;

    // dirFd: the recording's folder, where named pieces are opened; threads: how many pieces may
    // be started at once (one per writer keeps up with them). start: how a piece is handed to
    // the disk; by default sync_file_range(SYNC_FILE_RANGE_WRITE), which does not wait for it.
    Writeback(int dirFd, int threads, Start start = {});
    ~Writeback();

    // A range just written; fd stays open until stop() has answered. A range that continues the
    // one waiting before it joins it.
    void range(int fd, off_t offset, off_t length);
    // A file of the folder, written and closed.
    void file(const QByteArray& name);
    // Starts what is still waiting and ends the threads; nothing is taken after it. (The final
    // sync would write those pieces anyway; starting them first costs nothing and leaves none.)
    void stop();

    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

private:
    void add(WritebackPiece&& piece);
    void loop();

    const int m_dirFd;
    const Start m_start;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<WritebackPiece> m_pieces;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace lxcam
