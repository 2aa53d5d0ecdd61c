#pragma once

#include "FrameFileWriter.h"

namespace lxcam {

// Each frame an uncompressed TIFF of its rows (frame_NNNNNN.tif): a header before the frame's
// own bytes where the file takes them as they are, the pixels converted to RGB otherwise.
class TiffWriter final : public FrameFileWriter {
public:
    TiffWriter(const RecordFolder& folder, bool replaceFiles)
        : FrameFileWriter(folder, replaceFiles, "tif", "tiff") {}

private:
    bool encode(const FrameCopy& frame, const QString& path, EncodedFrame* file,
                QString* error) const override;
};

}  // namespace lxcam
