#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace lxcam {

struct FrameCopy;
class Writeback;

enum class RecordFormat { Raw, Tiff, Png };

QString recordFormatName(RecordFormat format);

// The folder a recording writes in: its path as the host gave it, and open.
struct RecordFolder {
    QString path;
    int fd = -1;

    // NAME in the folder, made new (an existing file is never written over): its descriptor, or
    // -1 with the reason in *error.
    int create(const char* name, QString* error) const;
};

// One frame as its writer left it: where it went, or why it did not.
struct WrittenFrame {
    QString error;   // empty when written
    int reason = 0;  // the system's error number of a failed write, when it gave one
    QString path;    // the file written (absolute)
    QString file;    // its name in the folder
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
};

// How a recording puts its frames on the disk, one format each: the recording holds one and
// leaves to it the files, their names and their encoding, so that its own work (the pool, the
// order of the index, the first failure) is the same for every format. write() runs on the
// recording's writer threads, as many at once as threads() allows; the rest on whichever thread
// ends or takes back a frame.
class FrameWriter {
public:
    virtual ~FrameWriter() = default;

    // The writer's own files of the recording (made before the first frame); false, with the
    // reason in *error, when one cannot be made.
    virtual bool create(QString* error) = 0;
    // How many threads may write at once when the host asks for `asked`.
    virtual int threads(int asked) const = 0;
    // Whether a frame without a layout (announced as None) can be written.
    virtual bool takesUnformatted() const = 0;
    // Writes the frame and hands what it put into the page cache to writeback.
    virtual WrittenFrame write(const FrameCopy& frame, Writeback& writeback) = 0;
    // Whether the write failed for want of room that frames written after it, by other threads,
    // may hold: given theirs, it can succeed.
    virtual bool lackedRoom(const WrittenFrame& written) const = 0;
    // Takes a written frame back out of the files (a frame before it failed).
    virtual void undo(const WrittenFrame& written) = 0;
    // Puts the frames written on the disk: 0, or the system's error number.
    virtual int sync() = 0;
    // Takes away the writer's own files (no frame got into them).
    virtual void removeOwnFiles() = 0;

protected:
    FrameWriter() = default;
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;
};

// The writer of a format. replaceFiles: a frame's file is written through a temporary one and
// renamed over an existing file (formats of a file per frame).
std::unique_ptr<FrameWriter> makeFrameWriter(RecordFormat format, const RecordFolder& folder,
                                             bool replaceFiles);

}  // namespace lxcam
