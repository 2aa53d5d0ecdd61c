#pragma once

#include "FrameFileWriter.h"

namespace lxcam {

// Each frame a PNG (frame_NNNNNN.png), encoded by Qt on the writer's thread from a view of the
// frame's own rows where Qt reads them as they are (PngImage).
class PngWriter final : public FrameFileWriter {
public:
    PngWriter(const RecordFolder& folder, bool replaceFiles)
        : FrameFileWriter(folder, replaceFiles, "png", "png") {}

private:
    bool encode(const FrameCopy& frame, const QString& path, EncodedFrame* file,
                QString* error) const override;
};

}  // namespace lxcam
