#include "PngImage.h"

#include "host/PixelLayout.h"

namespace lxcam {

QImage pngImageOf(const FrameCopy& frame, QString* error) {
    const FrameFormat& f = frame.format;
    const PixelLayout* layout = pixelLayout(f.pixelFormat);
    if (layout == nullptr || layout->rows == QImage::Format_Invalid ||
        layout->rows != layout->image || f.bitsPerPixel != layout->bitsPerPixel ||
        frameByteCount(f) == 0 || frame.bytes.size() < frameByteCount(f))
        return frameToImage(frame, error);
    return QImage(frame.bytes.data(), f.width, f.height, f.width * layout->pixelBytes(),
                  layout->rows);
}

}  // namespace lxcam
