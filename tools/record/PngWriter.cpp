#include "PngWriter.h"

#include <QBuffer>
#include <QImageWriter>

#include "PngImage.h"
#include "PosixWrites.h"

namespace lxcam {

bool PngWriter::encode(const FrameCopy& frame, const QString& path, EncodedFrame* file,
                       QString* error) const {
    QString why;
    const QImage image = pngImageOf(frame, &why);
    if (image.isNull()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    QBuffer buffer(&file->head);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter encoder(&buffer, "png");
    if (!encoder.write(image)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, encoder.errorString());
        return false;
    }
    file->pieces = {piece(file->head.constData(), static_cast<std::size_t>(file->head.size()))};
    return true;
}

}  // namespace lxcam
