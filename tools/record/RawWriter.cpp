#include "RawWriter.h"

#include <unistd.h>

#include <cerrno>

#include <QDir>

#include "PosixWrites.h"
#include "Writeback.h"
#include "host/FrameImage.h"

namespace lxcam {

namespace {

const char* const kRawName = "frames.raw";

}  // namespace

RawWriter::~RawWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawWriter::create(QString* error) {
    m_fd = m_folder.create(kRawName, error);
    return m_fd >= 0;
}

// The frame's bytes at the end of frames.raw; a write cut short is taken back.
WrittenFrame RawWriter::write(const FrameCopy& frame, Writeback& writeback) {
    WrittenFrame written;
    written.file = QLatin1String(kRawName);
    written.path = QDir(m_folder.path).absoluteFilePath(written.file);
    written.offset = m_bytes;
    written.bytes = frame.bytes.size();
    if (!writeAll(m_fd, {piece(frame.bytes.data(), frame.bytes.size())})) {
        written.error = cannotWrite(written.path, errno);
        truncateBack(m_fd, m_bytes);
        return written;
    }
    writeback.range(m_fd, static_cast<off_t>(written.offset), static_cast<off_t>(written.bytes));
    m_bytes += written.bytes;
    return written;
}

void RawWriter::undo(const WrittenFrame& written) {
    truncateBack(m_fd, written.offset);
}

int RawWriter::sync() {
    return m_fd >= 0 && ::fsync(m_fd) != 0 ? errno : 0;
}

void RawWriter::removeOwnFiles() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlinkat(m_folder.fd, kRawName, 0);
}

}  // namespace lxcam
