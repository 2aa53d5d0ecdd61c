#include "Writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace lxcam {

namespace {

// Queues the piece's dirty pages for writing and answers without waiting for the disk, unless
// the disk's queue is full. A named file taken back in the meantime is simply not there.
void startOnDisk(int dirFd, const WritebackPiece& piece) {
    if (piece.fd >= 0) {
        (void)::sync_file_range(piece.fd, piece.offset, piece.length, SYNC_FILE_RANGE_WRITE);
        return;
    }
    const int fd = ::openat(dirFd, piece.name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

}  // namespace

Writeback::Writeback(int dirFd, int threads, Start start)
    : m_dirFd(dirFd), m_start(std::move(start)) {
    for (int i = 0; i < std::max(1, threads); ++i) m_threads.emplace_back([this] { loop(); });
}

Writeback::~Writeback() {
    stop();
}

void Writeback::range(int fd, off_t offset, off_t length) {
    WritebackPiece piece;
    piece.fd = fd;
    piece.offset = offset;
    piece.length = length;
    add(std::move(piece));
}

void Writeback::file(const QByteArray& name) {
    WritebackPiece piece;
    piece.name = name;
    add(std::move(piece));
}

void Writeback::add(WritebackPiece&& piece) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        WritebackPiece* last = m_pieces.empty() ? nullptr : &m_pieces.back();
        if (piece.fd >= 0 && last != nullptr && last->fd == piece.fd &&
            last->offset + last->length == piece.offset) {
            last->length += piece.length;
            return;
        }
        m_pieces.push_back(std::move(piece));
    }
    m_work.notify_one();
}

void Writeback::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
}

void Writeback::loop() {
    for (;;) {
        WritebackPiece piece;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [this] { return !m_pieces.empty() || m_stopping; });
            if (m_pieces.empty())
                return;  // stopping, and every piece taken
            piece = std::move(m_pieces.front());
            m_pieces.pop_front();
        }
        if (m_start)
            m_start(piece);
        else
            startOnDisk(m_dirFd, piece);
    }
}

}  // namespace lxcam
