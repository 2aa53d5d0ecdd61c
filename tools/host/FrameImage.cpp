#include "FrameImage.h"

#include <unistd.h>

#include <cerrno>

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <cstring>

#include "PixelLayout.h"
#include "WholeWrite.h"
#include "contract/CameraNames.h"

namespace lxcam {

namespace {

QString formatName(PixelFormat format) {
    return PixelFormatNames.value(format, QStringLiteral("code %1").arg(int{format}));
}

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Sample by sample, for a layout whose rows no QImage format reads: into 16-bit grey, 8-bit
// RGB (red first, any fourth byte dropped: cameras fill it with padding, not transparency) or
// 16-bit RGB.
void convertPixels(const FrameCopy& frame, const PixelLayout& layout, QImage& image) {
    const int w = frame.format.width;
    const std::size_t stride = static_cast<std::size_t>(w) * layout.pixelBytes();
    const auto& at = layout.offsets;
    for (int y = 0; y < frame.format.height; ++y) {
        const unsigned char* src = frame.bytes.data() + stride * y;
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x, src += layout.pixelBytes()) {
            if (layout.image == QImage::Format_Grayscale16) {
                reinterpret_cast<quint16*>(line)[x] = le16(src);
            } else if (layout.image == QImage::Format_RGBX64) {
                reinterpret_cast<QRgba64*>(line)[x] = QRgba64::fromRgba64(
                    le16(src + at[0]), le16(src + at[1]), le16(src + at[2]), 0xFFFF);
            } else {
                uchar* dst = line + 3 * x;
                dst[0] = src[at[0]];
                dst[1] = src[at[1]];
                dst[2] = src[at[2]];
            }
        }
    }
}

// Where a QImage format reads the rows as they are, Qt copies or converts them; the frame's
// bytes are only read.
QImage imageOf(const FrameCopy& frame, const PixelLayout& layout) {
    const int w = frame.format.width;
    const int h = frame.format.height;
    if (layout.rows != QImage::Format_Invalid) {
        const QImage rows(frame.bytes.data(), w, h, w * layout.pixelBytes(), layout.rows);
        return layout.rows == layout.image ? rows.copy() : rows.convertToFormat(layout.image);
    }
    QImage image(w, h, layout.image);
    if (!image.isNull())
        convertPixels(frame, layout, image);
    return image;
}

}  // namespace

// Zero for a format that cannot describe a frame.
std::uint64_t frameByteCount(const FrameFormat& format) {
    if (format.width <= 0 || format.height <= 0 || format.bitsPerPixel <= 0)
        return 0;
    return (static_cast<std::uint64_t>(format.width) * static_cast<std::uint64_t>(format.height) *
                static_cast<std::uint64_t>(format.bitsPerPixel) +
            7) /
           8;
}

// Converts a copied frame into an image that PNG can hold at full depth: GRAY16 and RGB48 stay
// 16 bits per sample. Answers a null image, with the reason in *error, for frames whose
// announced format and bit depth disagree, are unknown, or whose copy is short.
QImage frameToImage(const FrameCopy& frame, QString* error) {
    const FrameFormat& f = frame.format;
    const PixelLayout* layout = pixelLayout(f.pixelFormat);
    if (layout == nullptr) {
        *error = QStringLiteral("pixel format %1 cannot be saved").arg(formatName(f.pixelFormat));
        return {};
    }
    if (f.bitsPerPixel != layout->bitsPerPixel) {
        *error = QStringLiteral("pixel format %1 announced with %2 bits per pixel (expected %3)")
                     .arg(formatName(f.pixelFormat))
                     .arg(f.bitsPerPixel)
                     .arg(layout->bitsPerPixel);
        return {};
    }
    const std::uint64_t needed = frameByteCount(f);
    if (needed == 0 || frame.bytes.size() < needed) {
        *error = QStringLiteral("frame of %1 x %2 holds %3 bytes, %4 needed")
                     .arg(f.width)
                     .arg(f.height)
                     .arg(frame.bytes.size())
                     .arg(needed);
        return {};
    }
    const QImage image = imageOf(frame, *layout);
    if (image.isNull())
        *error = QStringLiteral("no memory for a %1 x %2 image").arg(f.width).arg(f.height);
    return image;
}

bool savePng(const FrameCopy& frame, const QString& path, QString* error) {
    return saveImage(frame, path, "png", error);
}

// Writes the frame in the named QImageWriter format, whatever the path's suffix says. The image
// is encoded in memory first (some writers do not look at what the file answered), then written
// to a temporary file beside path that replaces path only once it is complete and on the disk:
// a write that
// fails (a full disk) or is cut short leaves no file at path and an existing one as it was. An
// existing path that is no regular file (a device, a FIFO) is not replaced. On failure the
// reason, in the system's words where it has them, goes to *error.
bool saveImage(const FrameCopy& frame, const QString& path, const QByteArray& format,
               QString* error) {
    const QImage image = frameToImage(frame, error);
    if (image.isNull())
        return false;
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
        *error = QStringLiteral("cannot write %1: not a regular file").arg(path);
        return false;
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, writer.errorString());
        return false;
    }
    QSaveFile file(path);
    // commit() would put a file in place whose last bytes never reached the disk: it takes no
    // notice of a failed flush or sync. Unbuffered, every write meets the system at once (and a
    // short one is followed by one that tells why); the sync is asked for before the commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(file, encoded)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace lxcam
