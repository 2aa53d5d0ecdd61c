#include "FrameWriter.h"

#include <fcntl.h>

#include <cerrno>

#include <QDir>

#include "PngWriter.h"
#include "PosixWrites.h"
#include "RawWriter.h"
#include "TiffWriter.h"

namespace lxcam {

QString recordFormatName(RecordFormat format) {
    switch (format) {
        case RecordFormat::Raw:
            return QStringLiteral("raw");
        case RecordFormat::Tiff:
            return QStringLiteral("tiff");
        case RecordFormat::Png:
            return QStringLiteral("png");
    }
    return {};
}

int RecordFolder::create(const char* name, QString* error) const {
    const int created = ::openat(fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created < 0)
        *error = QStringLiteral("cannot create %1: %2")
                     .arg(QDir(path).filePath(QLatin1String(name)), systemText(errno));
    return created;
}

std::unique_ptr<FrameWriter> makeFrameWriter(RecordFormat format, const RecordFolder& folder,
                                             bool replaceFiles) {
    switch (format) {
        case RecordFormat::Raw:
            return std::make_unique<RawWriter>(folder);
        case RecordFormat::Tiff:
            return std::make_unique<TiffWriter>(folder, replaceFiles);
        case RecordFormat::Png:
            return std::make_unique<PngWriter>(folder, replaceFiles);
    }
    return nullptr;
}

}  // namespace lxcam
