#pragma once

#include <sys/uio.h>

#include <QByteArray>
#include <vector>

#include "FrameWriter.h"

namespace lxcam {

// A frame's file as it goes to the disk: the pieces, written back to back, and the bytes they
// point into besides the frame's own.
struct EncodedFrame {
    QByteArray head;                    // what goes first (a header), or the whole file
    std::vector<unsigned char> pixels;  // the frame's pixels reordered for the file, if need be
    std::vector<iovec> pieces;
};

// Each frame a file of its own, DIR/frame_NNNNNN.SUFFIX (NNNNNN the frame's number), written as
// NAME.part and renamed once complete, so a frame's name never names a torn file; a file of
// that name that is there is kept, and the write fails. With replaceFiles, each file goes
// through a temporary one, synced and renamed over an existing file (--save-every, which may
// overwrite). Any number of threads write at once; the formats differ only in encode().
class FrameFileWriter : public FrameWriter {
public:
    bool create(QString* /*error*/) override { return true; }  // none of its own
    int threads(int asked) const override;
    bool takesUnformatted() const override { return false; }
    WrittenFrame write(const FrameCopy& frame, Writeback& writeback) final;
    bool lackedRoom(const WrittenFrame& written) const final;
    void undo(const WrittenFrame& written) final;
    int sync() final;
    void removeOwnFiles() override {}

protected:
    // suffix: the files' (png, tif); imageFormat: Qt's writer of the format, for files replaced.
    FrameFileWriter(const RecordFolder& folder, bool replaceFiles, const char* suffix,
                    const char* imageFormat);
    // The frame's file, into *file; false with the reason in *error, in full (it names path).
    virtual bool encode(const FrameCopy& frame, const QString& path, EncodedFrame* file,
                        QString* error) const = 0;

private:
    int placeFile(const QString& file, const std::vector<iovec>& pieces) const;

    const RecordFolder m_folder;
    const bool m_replaceFiles;
    const QLatin1String m_suffix;
    const QByteArray m_imageFormat;
};

}  // namespace lxcam
