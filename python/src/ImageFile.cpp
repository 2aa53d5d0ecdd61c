#include "ImageFile.h"

#include <QImage>
#include <QImageReader>
#include <cstring>
#include <string>

#include "Errors.h"
#include "contract/CameraNames.h"
#include "host/FrameImage.h"
#include "host/PixelLayout.h"

namespace lxcam::python {

namespace py = pybind11;

namespace {

void put16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v & 0xff);
    at[1] = static_cast<unsigned char>(v >> 8);
}

// The image's rows as the frame's: grey as they are; colour with its samples put at the
// layout's offsets, and a fourth byte (RGB32, BGR32: written without it) of 0xff.
void toFrameBytes(const QImage& image, const PixelLayout& layout, unsigned char* out) {
    const int pixel = layout.pixelBytes();
    const auto& at = layout.offsets;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        unsigned char* dst = out + static_cast<std::size_t>(y) * image.width() * pixel;
        if (layout.channels == 1) {
            std::memcpy(dst, row, static_cast<std::size_t>(image.width()) * pixel);
            continue;
        }
        for (int x = 0; x < image.width(); ++x, dst += pixel) {
            if (layout.sampleBytes == 2) {
                const QRgba64 c = reinterpret_cast<const QRgba64*>(row)[x];
                put16(dst + at[0], c.red());
                put16(dst + at[1], c.green());
                put16(dst + at[2], c.blue());
            } else {
                const uchar* src = row + 3 * x;
                dst[at[0]] = src[0];
                dst[at[1]] = src[1];
                dst[at[2]] = src[2];
                if (pixel == 4)
                    dst[3] = 0xff;
            }
        }
    }
}

QImage::Format readFormat(const PixelLayout& layout) {
    if (layout.channels == 1)
        return layout.sampleBytes == 2 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    return layout.sampleBytes == 2 ? QImage::Format_RGBX64 : QImage::Format_RGB888;
}

}  // namespace

// Raises Error when the file cannot be read as an image, or is not of the frame's size.
py::bytes readFrameImage(const std::string& path, const std::string& pixelFormat, int width,
                         int height) {
    const QString file = QString::fromStdString(path);
    const int code = PixelFormatNames.key(QString::fromStdString(pixelFormat), None);
    const PixelLayout* layout = pixelLayout(static_cast<PixelFormat>(code));
    if (!layout)
        raise("NoLayout", QStringLiteral("%1: pixel format %2 has no array layout")
                              .arg(file, QString::fromStdString(pixelFormat)));
    QImage image;
    QString error;
    {
        py::gil_scoped_release release;
        QImageReader reader(file);
        if (reader.read(&image))
            image = image.convertToFormat(readFormat(*layout));
        else
            error = reader.errorString();
    }
    if (image.isNull())
        raise("Error", QStringLiteral("cannot read %1: %2").arg(file, error));
    if (image.width() != width || image.height() != height)
        raise("Error", QStringLiteral("%1 is %2 x %3, its index says %4 x %5")
                           .arg(file)
                           .arg(image.width())
                           .arg(image.height())
                           .arg(width)
                           .arg(height));
    const FrameFormat format{width, height, layout->bitsPerPixel, layout->format};
    std::string bytes(frameByteCount(format), '\0');
    toFrameBytes(image, *layout, reinterpret_cast<unsigned char*>(bytes.data()));
    return py::bytes(bytes);
}

}  // namespace lxcam::python
