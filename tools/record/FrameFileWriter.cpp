#include "FrameFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PosixWrites.h"
#include "Writeback.h"
#include "host/FrameImage.h"

namespace lxcam {

FrameFileWriter::FrameFileWriter(const RecordFolder& folder, bool replaceFiles, const char* suffix,
                                 const char* imageFormat)
    : m_folder(folder),
      m_replaceFiles(replaceFiles),
      m_suffix(suffix),
      m_imageFormat(imageFormat) {}

int FrameFileWriter::threads(int asked) const {
    return std::max(1, asked);
}

WrittenFrame FrameFileWriter::write(const FrameCopy& frame, Writeback& writeback) {
    WrittenFrame written;
    written.file =
        QStringLiteral("frame_%1.%2").arg(frame.index, 6, 10, QLatin1Char('0')).arg(m_suffix);
    written.path = QDir(m_folder.path).absoluteFilePath(written.file);
    if (m_replaceFiles) {
        if (saveImage(frame, written.path, m_imageFormat, &written.error))
            written.bytes = QFileInfo(written.path).size();
        return written;
    }
    EncodedFrame file;
    if (!encode(frame, written.path, &file, &written.error))
        return written;
    if (const int reason = placeFile(written.file, file.pieces); reason != 0) {
        written.reason = reason;
        written.error = cannotWrite(written.path, reason);
        return written;
    }
    writeback.file(QFile::encodeName(written.file));
    for (const iovec& p : file.pieces) written.bytes += p.iov_len;
    return written;
}

// The frame's file is written under a name of its own (NAME.part) and renamed to NAME once
// complete, so that a run killed while writing leaves no torn file under a frame's name; a
// file of that name that is there is kept, and the write fails. Answers 0, or why not (errno).
int FrameFileWriter::placeFile(const QString& file, const std::vector<iovec>& pieces) const {
    const QByteArray name = QFile::encodeName(file);
    const QByteArray part = name + ".part";
    const int fd =
        ::openat(m_folder.fd, part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int reason = writeAll(fd, pieces) ? 0 : errno;
    if (::close(fd) != 0 && reason == 0)
        reason = errno;
    if (reason == 0 && !placeUnder(m_folder.fd, part.constData(), name.constData()))
        reason = errno;
    if (reason != 0)
        ::unlinkat(m_folder.fd, part.constData(), 0);
    return reason;
}

// A frame file the disk had no room for, while other writers may have filled it with later
// frames.
bool FrameFileWriter::lackedRoom(const WrittenFrame& written) const {
    return written.reason == ENOSPC || written.reason == EDQUOT;
}

// A file that replaced one of the same name stays: the file it replaced is gone, and removing
// this one would leave none.
void FrameFileWriter::undo(const WrittenFrame& written) {
    if (!m_replaceFiles)
        QFile::remove(written.path);
}

// The frame files are closed: the folder's file system syncs them all at once. Files that
// replaced others were each synced before their rename.
int FrameFileWriter::sync() {
    return !m_replaceFiles && ::syncfs(m_folder.fd) != 0 ? errno : 0;
}

}  // namespace lxcam
