#include "FrameImage.h"

#include <unistd.h>

#include <cerrno>

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <cstring>

#include "CameraNames.h"

namespace lxcam {

namespace {

int naturalBitsPerPixel(PixelFormat format) {
    switch (format) {
        case GRAY8:
            return 8;
        case GRAY16:
            return 16;
        case RGB24:
        case BGR24:
            return 24;
        case RGB32:
        case BGR32:
            return 32;
        case RGB48:
            return 48;
        default:
            return 0;
    }
}

QString formatName(PixelFormat format) {
    return PixelFormatNames.value(format, QStringLiteral("code %1").arg(int{format}));
}

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Colour frames become 8-bit RGB (the fourth byte of RGB32/BGR32 is dropped: cameras fill it
// with padding, not transparency); redFirst tells the byte order of the source.
void packRgb8(const FrameCopy& frame, int bytesPerPixel, bool redFirst, QImage& image) {
    const int w = frame.format.width;
    const std::size_t stride = static_cast<std::size_t>(w) * bytesPerPixel;
    for (int y = 0; y < frame.format.height; ++y) {
        const unsigned char* src = frame.bytes.data() + stride * y;
        uchar* dst = image.scanLine(y);
        for (int x = 0; x < w; ++x, src += bytesPerPixel, dst += 3) {
            dst[0] = redFirst ? src[0] : src[2];
            dst[1] = src[1];
            dst[2] = redFirst ? src[2] : src[0];
        }
    }
}

// Writes all of bytes, going on after a short write: the call that writes nothing tells why.
bool writeAll(QSaveFile& file, const QByteArray& bytes) {
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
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
    const int natural = naturalBitsPerPixel(f.pixelFormat);
    if (natural == 0) {
        *error = QStringLiteral("pixel format %1 cannot be saved").arg(formatName(f.pixelFormat));
        return {};
    }
    if (f.bitsPerPixel != natural) {
        *error = QStringLiteral("pixel format %1 announced with %2 bits per pixel (expected %3)")
                     .arg(formatName(f.pixelFormat))
                     .arg(f.bitsPerPixel)
                     .arg(natural);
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

    const int w = f.width;
    const int h = f.height;
    const std::size_t stride = static_cast<std::size_t>(w) * (natural / 8);
    QImage image;
    switch (f.pixelFormat) {
        case GRAY8:
            image = QImage(w, h, QImage::Format_Grayscale8);
            if (!image.isNull()) {
                for (int y = 0; y < h; ++y)
                    std::memcpy(image.scanLine(y), frame.bytes.data() + stride * y, stride);
            }
            break;
        case GRAY16:
            image = QImage(w, h, QImage::Format_Grayscale16);
            if (!image.isNull()) {
                for (int y = 0; y < h; ++y) {
                    const unsigned char* src = frame.bytes.data() + stride * y;
                    auto* dst = reinterpret_cast<quint16*>(image.scanLine(y));
                    for (int x = 0; x < w; ++x) dst[x] = le16(src + 2 * x);
                }
            }
            break;
        case RGB24:
        case BGR24:
        case RGB32:
        case BGR32:
            image = QImage(w, h, QImage::Format_RGB888);
            if (!image.isNull()) {
                packRgb8(frame, natural / 8, f.pixelFormat == RGB24 || f.pixelFormat == RGB32,
                         image);
            }
            break;
        case RGB48:
            image = QImage(w, h, QImage::Format_RGBX64);
            if (!image.isNull()) {
                for (int y = 0; y < h; ++y) {
                    const unsigned char* src = frame.bytes.data() + stride * y;
                    auto* dst = reinterpret_cast<QRgba64*>(image.scanLine(y));
                    for (int x = 0; x < w; ++x, src += 6) {
                        dst[x] =
                            QRgba64::fromRgba64(le16(src), le16(src + 2), le16(src + 4), 0xFFFF);
                    }
                }
            }
            break;
        default:
            break;
    }
    if (image.isNull())
        *error = QStringLiteral("no memory for a %1 x %2 image").arg(w).arg(h);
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
