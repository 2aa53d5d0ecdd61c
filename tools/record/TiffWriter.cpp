#include "TiffWriter.h"

#include "PosixWrites.h"
#include "TiffHeader.h"
#include "host/FrameImage.h"

namespace lxcam {

bool TiffWriter::encode(const FrameCopy& frame, const QString& path, EncodedFrame* file,
                        QString* error) const {
    TiffImage image;
    bool asTheyAre = false;
    if (!tiffImageOf(frame.format, &image, &asTheyAre)) {
        *error = QStringLiteral("cannot write %1: the frame has no layout to write by").arg(path);
        return false;
    }
    file->head = tiffHeader(image);
    if (!asTheyAre) {
        file->pixels.resize(std::size_t{image.width} * image.height * 3);
        tiffPixels(frame.format, frame.bytes.data(), file->pixels.data());
    }
    const std::vector<unsigned char>& pixels = asTheyAre ? frame.bytes : file->pixels;
    file->pieces = {piece(file->head.constData(), static_cast<std::size_t>(file->head.size())),
                    piece(pixels.data(), pixels.size())};
    return true;
}

}  // namespace lxcam
