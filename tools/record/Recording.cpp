#include "Recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "PosixWrites.h"
#include "contract/CameraNames.h"
#include "contract/ICameraObject.h"
#include "host/CameraFrame.h"

namespace lxcam {

struct Recording::Job {
    std::int64_t sequence = 0;
    std::int64_t moduleFrameCount = 0;
    double arrivalSeconds = 0;
    FrameCopy frame;  // a pool buffer; frame.index is the frame's number
};

// A frame as its writer left it, and its index line.
struct Recording::Done : WrittenFrame {
    Done() = default;
    explicit Done(WrittenFrame&& written) : WrittenFrame(std::move(written)) {}
    QByteArray line;
};

Recording::Recording(const RecordingConfig& config) : m_config(config), m_pool(config.poolBytes) {
    m_status.poolBytes = config.poolBytes;
}

std::unique_ptr<Recording> Recording::start(const RecordingConfig& config, QString* error) {
    std::unique_ptr<Recording> recording(new Recording(config));
    if (!recording->openFiles(error))
        return nullptr;
    const int writers = recording->m_frameWriter->threads(config.writers);
    recording->m_writeback =
        std::make_unique<Writeback>(recording->m_folder.fd, writers, config.startWriteback);
    for (int i = 0; i < writers; ++i)
        recording->m_writers.emplace_back([r = recording.get()] { r->writerLoop(); });
    return recording;
}

Recording::~Recording() {
    finish();
    for (int fd : {m_indexFd, m_folder.fd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// The recording's own files are new: an existing one is never written over.
bool Recording::openFiles(QString* error) {
    m_folder.path = m_config.directory;
    const QByteArray dir = QFile::encodeName(m_config.directory);
    m_folder.fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder.fd < 0) {
        *error = QStringLiteral("cannot open the folder %1: %2")
                     .arg(m_config.directory, systemText(errno));
        return false;
    }
    m_frameWriter = makeFrameWriter(m_config.format, m_folder, m_config.replaceFiles);
    // A folder that is there but takes no files (read-only) is refused now, not at the first
    // frame's write, also when the recording makes no file of its own before that.
    if (::faccessat(m_folder.fd, ".", W_OK, 0) != 0) {
        *error =
            QStringLiteral("cannot write in %1: %2").arg(m_config.directory, systemText(errno));
        return false;
    }
    if (m_config.index) {
        m_indexFd = m_folder.create("frames.jsonl", error);
        if (m_indexFd < 0)
            return false;
    }
    if (m_frameWriter->create(error))
        return true;
    // The writer's file is there already: the index made for it goes again, so that the
    // refused recording leaves the folder as it found it.
    removeIndex();
    return false;
}

// On the SDK's thread: one copy into a pool buffer, or a count when there is no room. The copy
// is made outside the lock, so the writers never wait for it, and the lock is never held while
// anything is written to the disk (complete), so this never waits for the disk.
void Recording::offer(const ICameraObject& camera, std::int64_t frame,
                      std::chrono::steady_clock::time_point arrival) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_haveFirstArrival) {
            m_firstArrival = arrival;
            m_haveFirstArrival = true;
        }
        if (m_finished || !m_status.error.isEmpty())
            return;  // a recording that stopped keeps no more frames, and misses none
    }
    const std::uint64_t bytes = copyableBytes(camera);
    std::optional<FrameCopy> buffer;
    if (bytes > 0)
        buffer = m_pool.take(bytes);
    const bool copied = buffer && copyFrame(camera, *buffer);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished || !m_status.error.isEmpty() || !copied) {
        if (buffer)
            m_pool.give(std::move(*buffer));
        if (!copied && !m_finished && m_status.error.isEmpty()) {
            ++m_status.dropped;
            if (m_status.firstDropped.size() < kFirstDropped)
                m_status.firstDropped.push_back(frame);
        }
        return;
    }
    Job job;
    job.sequence = m_nextSequence++;
    job.moduleFrameCount = camera.m_nFrameCount;
    job.arrivalSeconds = std::chrono::duration<double>(arrival - m_firstArrival).count();
    job.frame = std::move(*buffer);
    job.frame.index = frame;
    m_queue.push_back(std::move(job));
    m_work.notify_one();
}

void Recording::writerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (m_config.writeDelay.count() > 0)
            std::this_thread::sleep_for(m_config.writeDelay);
        if (m_config.beforeWrite)
            m_config.beforeWrite();
        Done done;
        if (!failed()) {
            done = write(job);
            if (m_frameWriter->lackedRoom(done) && takeBackAfter(job.sequence, done.reason))
                done = write(job);
        } else
            done.error = QStringLiteral("stopped");
        m_pool.give(std::move(job.frame));
        complete(job.sequence, std::move(done));
    }
}

Recording::Done Recording::write(const Job& job) {
    Done done(m_frameWriter->write(job.frame, *m_writeback));
    if (done.error.isEmpty() && m_config.index) {
        const FrameFormat& f = job.frame.format;
        const QJsonObject line{
            {QStringLiteral("frame"), static_cast<double>(job.frame.index)},
            {QStringLiteral("moduleFrameCount"), static_cast<double>(job.moduleFrameCount)},
            {QStringLiteral("arrivalSeconds"), job.arrivalSeconds},
            {QStringLiteral("width"), f.width},
            {QStringLiteral("height"), f.height},
            {QStringLiteral("pixelFormat"),
             PixelFormatNames.value(f.pixelFormat, QString::number(int{f.pixelFormat}))},
            {QStringLiteral("bitsPerPixel"), f.bitsPerPixel},
            {QStringLiteral("file"), done.file},
            {QStringLiteral("offset"), static_cast<double>(done.offset)},
            {QStringLiteral("bytes"), static_cast<double>(done.bytes)}};
        done.line = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    return done;
}

// The frames after this one that are written and wait for it to go into place: were it to fail,
// they would be taken back; so they are now, failed for want of room, and it gets their room.
// None of them can go into place meanwhile: this frame, before them, is not done. Answers
// whether any was taken back.
bool Recording::takeBackAfter(std::int64_t sequence, int reason) {
    std::vector<Done> taken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto later = m_done.upper_bound(sequence); later != m_done.end(); ++later) {
            Done& done = later->second;
            if (!done.error.isEmpty())
                continue;
            taken.push_back(done);
            done.reason = reason;
            done.error = cannotWrite(done.path, reason);
        }
    }
    for (const Done& done : taken) undo(done);
    return !taken.empty();
}

// Frames go into the index (or the list) in the order they arrived; a frame written after one
// that failed is taken back, so that what is in place is what the index says. One writer at a
// time puts frames in place (m_placing); the index lines are written without m_mutex, which the
// SDK's thread takes.
void Recording::complete(std::int64_t sequence, Done&& done) {
    std::lock_guard<std::mutex> placing(m_placing);
    std::vector<Done> ready;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done.emplace(sequence, std::move(done));
        for (auto next = m_done.find(m_nextInPlace); next != m_done.end();
             next = m_done.find(m_nextInPlace)) {
            ready.push_back(std::move(next->second));
            m_done.erase(next);
            ++m_nextInPlace;
        }
    }
    for (const Done& entry : ready) {
        if (!entry.error.isEmpty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            failWith(entry.error);
        } else if (failed()) {
            undo(entry);
        } else {
            keep(entry);
        }
    }
}

// Under m_placing: the frame's index line, or a failure that takes the frame back.
void Recording::keep(const Done& done) {
    if (m_config.index) {
        if (!writeAll(m_indexFd,
                      {piece(done.line.constData(), static_cast<std::size_t>(done.line.size()))})) {
            const QString error =
                QStringLiteral("cannot write %1: %2")
                    .arg(QDir(m_config.directory).filePath(QStringLiteral("frames.jsonl")),
                         systemText(errno));
            truncateBack(m_indexFd, m_indexBytes);
            undo(done);
            std::lock_guard<std::mutex> lock(m_mutex);
            failWith(error);
            return;
        }
        m_indexBytes += static_cast<std::uint64_t>(done.line.size());
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_config.index)
        m_status.files << done.path;
    ++m_status.recorded;
    m_status.bytesWritten += done.bytes;
}

void Recording::undo(const Done& done) {
    m_frameWriter->undo(done);
}

void Recording::failWith(const QString& error) {
    if (m_status.error.isEmpty())
        m_status.error = error;
    m_work.notify_all();
}

RecordingStatus Recording::status() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordingStatus status = m_status;
    status.poolInUse = m_pool.inUse();
    return status;
}

bool Recording::failed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_status.error.isEmpty();
}

RecordingStatus Recording::finish() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finished)
            return m_status;
        m_finished = true;
        m_stopping = true;
    }
    m_work.notify_all();
    for (std::thread& writer : m_writers) writer.join();
    m_writers.clear();
    if (m_writeback)
        m_writeback->stop();
    sync();
    return status();
}

// The frames queued are the latest taken, so no frame in place waits for one of them.
std::int64_t Recording::abandonQueued() {
    std::deque<Job> queued;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queued.swap(m_queue);
    }
    for (Job& job : queued) m_pool.give(std::move(job.frame));
    return static_cast<std::int64_t>(queued.size());
}

void Recording::removeIfEmpty() {
    finish();
    if (status().recorded > 0)
        return;
    removeIndex();
    m_frameWriter->removeOwnFiles();
}

void Recording::removeIndex() {
    if (m_indexFd < 0)
        return;
    ::close(m_indexFd);
    m_indexFd = -1;
    ::unlinkat(m_folder.fd, "frames.jsonl", 0);
}

// Every file and the folder's entries on the disk: the recording is complete once finish()
// answers. A failed sync is a failed write.
void Recording::sync() {
    if (m_folder.fd < 0)
        return;  // never started: nothing of its own to sync
    int error = m_frameWriter->sync();
    if (m_indexFd >= 0 && ::fsync(m_indexFd) != 0)
        error = errno;
    if (::fsync(m_folder.fd) != 0 && errno != EINVAL)
        error = errno;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (error != 0)
        failWith(
            QStringLiteral("cannot write in %1: %2").arg(m_config.directory, systemText(error)));
    m_status.synced = error == 0;
    if (m_haveFirstArrival)
        m_status.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_firstArrival)
                .count();
}

}  // namespace lxcam
