#include "SaveTarget.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QStringList>

#include "host/PixelLayout.h"

namespace lxcam {

namespace {

// The formats a frame may be saved in, by file suffix, and what each keeps of a frame. Other
// formats Qt writes (1-bit, palette, icon formats) would lose the picture, so they are not
// offered; a suffix is only accepted when this Qt also has a writer for it.
struct SaveFormat {
    const char* suffix;
    const char* writer;  // QImageWriter's name
    int bitsPerSample;   // 16: grey and colour 16-bit frames keep their depth
    bool colour;
};

constexpr SaveFormat kFormats[] = {
    {"png", "png", 16, true}, {"tif", "tiff", 16, true}, {"tiff", "tiff", 16, true},
    {"bmp", "bmp", 8, true},  {"jpg", "jpeg", 8, true},  {"jpeg", "jpeg", 8, true},
    {"ppm", "ppm", 8, true},  {"pgm", "pgm", 8, false},  {"webp", "webp", 8, true},
};

// Asks for this one writer only: QImageWriter::supportedImageFormats() would load every image
// plug-in of the machine into the tool.
bool qtWrites(const char* writer) {
    QBuffer buffer;
    QImageWriter probe(&buffer, writer);
    return probe.canWrite();
}

const SaveFormat* formatForWriter(const QByteArray& writer) {
    for (const SaveFormat& f : kFormats) {
        if (writer == f.writer)
            return &f;
    }
    return nullptr;
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file systems that answer "no such file" when a file is created in a folder they show.
QString creationlessFileSystem(const QString& dir) {
    struct statfs fs {};
    if (::statfs(QFile::encodeName(dir).constData(), &fs) != 0)
        return {};
    switch (fs.f_type) {
        case PROC_SUPER_MAGIC:
            return QStringLiteral("proc");
        case SYSFS_MAGIC:
            return QStringLiteral("sysfs");
        default:
            return {};
    }
}

// Creates and removes a file in dir: the one sure test of being allowed to write there (for
// root, access() says yes even on a read-only file system).
QString probeFolder(const QString& dir) {
    QByteArray name = QFile::encodeName(QDir(dir).filePath(QStringLiteral(".lxcam-check-XXXXXX")));
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        ::close(fd);
        ::unlink(name.constData());
        return {};
    }
    const int error = errno;
    // Said of a folder that is there, "No such file or directory" would mislead.
    if (error == ENOENT && QFileInfo(dir).isDir()) {
        const QString fs = creationlessFileSystem(dir);
        return QStringLiteral("cannot write in the folder %1: %2 creates no files there")
            .arg(dir, fs.isEmpty() ? QStringLiteral("its file system")
                                   : QStringLiteral("the %1 file system").arg(fs));
    }
    return QStringLiteral("cannot write in the folder %1: %2").arg(dir, systemText(error));
}

// Why path cannot be used, in the system's words, when looking it up fails for another reason
// than its absence: a symbolic link that leads nowhere or loops, a folder that may not be
// searched. Empty when path is there or simply missing.
QString lookupProblem(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0)
        return {};
    const int error = errno;
    struct stat link {};
    const bool isLink = ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode);
    if (isLink && error == ENOENT) {
        return QStringLiteral("%1 is a symbolic link to nothing (%2 does not exist)")
            .arg(path, QFile::symLinkTarget(path));
    }
    // A missing folder on the way, or a file in its place: the checks that follow name it.
    if (error == ENOENT || error == ENOTDIR)
        return {};
    return QStringLiteral("%1: %2").arg(path, systemText(error));
}

}  // namespace

// The suffixes --save accepts on this machine, for messages: "png, tif, ...".
QString savableSuffixes() {
    QStringList names;
    for (const SaveFormat& f : kFormats) {
        if (qtWrites(f.writer))
            names << QLatin1String(f.suffix);
    }
    return names.join(QStringLiteral(", "));
}

// Checks a --save target before the camera is opened: a file (not a folder) with a suffix this
// tool saves frames in, in an existing folder where files may be written, or an existing regular
// file that may be overwritten. Sets *format to the writer's name. Empty answer when fine,
// otherwise why not.
QString checkSaveFile(const QString& path, QByteArray* format) {
    if (QString problem = lookupProblem(path); !problem.isEmpty())
        return problem;
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("%1 is a folder; --save wants a file name").arg(path);
    const QString suffix = info.suffix().toLower();
    const SaveFormat* chosen = nullptr;
    for (const SaveFormat& f : kFormats) {
        if (suffix == QLatin1String(f.suffix))
            chosen = &f;
    }
    if (chosen == nullptr || !qtWrites(chosen->writer)) {
        return QStringLiteral("%1: frames are saved as %2, told by the file's suffix")
            .arg(path, savableSuffixes());
    }
    *format = chosen->writer;
    if (info.exists()) {
        if (!info.isFile())
            return QStringLiteral("%1 is not a regular file").arg(path);
        QFile file(path);
        // Append: the check leaves the file as it is.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return {};
    }
    const QString parent = info.absolutePath();
    if (!QFileInfo(parent).isDir())
        return QStringLiteral("no folder for %1").arg(path);
    return probeFolder(parent);
}

// Checks a --save-every folder before the camera is opened and creates it (with its parents)
// when missing. Empty answer when frames can be written there, otherwise why not.
QString checkSaveFolder(const QString& dir) {
    if (QString problem = lookupProblem(dir); !problem.isEmpty())
        return problem;
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a folder").arg(dir);
    if (!info.exists()) {
        QString ancestor = info.absoluteFilePath();
        while (!QFileInfo::exists(ancestor)) ancestor = QFileInfo(ancestor).absolutePath();
        if (!QFileInfo(ancestor).isDir())
            return QStringLiteral("cannot create the folder %1: %2 is not a folder")
                .arg(dir, ancestor);
        if (QString problem = probeFolder(ancestor); !problem.isEmpty())
            return problem;
        if (!QDir().mkpath(dir))
            return QStringLiteral("cannot create the folder %1").arg(dir);
    }
    return probeFolder(dir);
}

// Checks a record folder before the camera is opened and creates it when missing (its parent
// must exist). A folder that holds a recording already (frames.jsonl, or frames.raw) is
// refused: nothing is written over. Empty answer when a recording can be made there.
QString checkRecordFolder(const QString& dir) {
    if (QString problem = lookupProblem(dir); !problem.isEmpty())
        return problem;
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a folder").arg(dir);
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        if (!QFileInfo(parent).isDir())
            return QStringLiteral("cannot create the folder %1: its parent %2 is no folder")
                .arg(dir, parent);
        if (QString problem = probeFolder(parent); !problem.isEmpty())
            return problem;
        if (!QDir().mkdir(dir))
            return QStringLiteral("cannot create the folder %1").arg(dir);
        return probeFolder(dir);
    }
    for (const char* name : {"frames.jsonl", "frames.raw"}) {
        const QString held = QDir(dir).filePath(QLatin1String(name));
        if (QFileInfo::exists(held) || QFileInfo(held).isSymLink())
            return QStringLiteral("%1 holds a recording already (%2): choose another folder")
                .arg(dir, held);
    }
    return probeFolder(dir);
}

// Whether frames of pixelFormat can be saved in the writer's format without losing depth or
// colour. Empty answer when they can (or the format is not known yet), otherwise why not.
QString formatHoldsFrames(const QByteArray& format, PixelFormat pixelFormat) {
    const SaveFormat* f = formatForWriter(format);
    if (f == nullptr || pixelFormat == None)
        return {};
    // A code that is none of the announced formats counts as 8-bit colour.
    const PixelLayout* layout = pixelLayout(pixelFormat);
    const bool deep = layout != nullptr && layout->sampleBytes == 2;
    const bool colour = layout == nullptr || layout->channels == 3;
    if (deep && f->bitsPerSample < 16) {
        return QStringLiteral(
                   "%1 keeps 8 bits per sample, the camera's frames have 16; use png "
                   "or tif")
            .arg(QLatin1String(f->suffix));
    }
    if (colour && !f->colour)
        return QStringLiteral("%1 holds grey only, the camera's frames are in colour")
            .arg(QLatin1String(f->suffix));
    return {};
}

}  // namespace lxcam
