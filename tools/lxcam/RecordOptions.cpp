// The options of lxcam record, and the checks of its pool's size.

#include <algorithm>
#include <iterator>

#include "Options.h"
#include "host/MemorySize.h"

namespace lxcam {

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

}  // namespace

QString readRecordFormat(Options& o, const QString& value) {
    if (value == QLatin1String("raw"))
        o.recordFormat = RecordFormat::Raw;
    else if (value == QLatin1String("tiff") || value == QLatin1String("tif"))
        o.recordFormat = RecordFormat::Tiff;
    else if (value == QLatin1String("png"))
        o.recordFormat = RecordFormat::Png;
    else
        return QStringLiteral("--format: '%1' is not one of raw, tiff, png").arg(value);
    return {};
}

// Bytes, or a whole number with K, M or G (powers of 1024); at least 1 byte, at most 1 TiB.
QString readBufferSize(Options& o, const QString& value) {
    QString digits = value.trimmed();
    std::uint64_t unit = 1;
    const QChar last = digits.isEmpty() ? QChar() : digits.back().toUpper();
    if (last == QLatin1Char('K') || last == QLatin1Char('M') || last == QLatin1Char('G')) {
        unit = last == QLatin1Char('K') ? 1024 : last == QLatin1Char('M') ? 1024 * 1024 : kGiB;
        digits.chop(1);
    }
    bool ok = false;
    const qulonglong count = digits.toULongLong(&ok, 10);
    constexpr std::uint64_t kMax = kGiB * 1024;
    if (!ok || count == 0 || count > kMax / unit)
        return QStringLiteral("--buffer: '%1' is not a size from 1 to 1024G (bytes, or K, M, G)")
            .arg(value);
    o.bufferBytes = count * unit;
    return {};
}

// "1.5 GiB", "640.0 KiB", "900 bytes": a size as the pool messages give it.
QString sizeText(std::uint64_t bytes) {
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

// A pool that could never be had: more than the memory, or than the address space the process
// may take (0: not known, no limit). Empty when it can be.
QString poolSizeProblem(std::uint64_t poolBytes, std::uint64_t memory, std::uint64_t addressLimit) {
    if (memory != 0 && poolBytes > memory)
        return QStringLiteral("--buffer: a pool of %1 is more than the memory of this machine (%2)")
            .arg(sizeText(poolBytes), sizeText(memory));
    if (addressLimit != 0 && poolBytes > addressLimit)
        return QStringLiteral(
                   "--buffer: a pool of %1 is more than the address space this process may take "
                   "(ulimit -v: %2)")
            .arg(sizeText(poolBytes), sizeText(addressLimit));
    return {};
}

QString poolSizeProblem(std::uint64_t poolBytes) {
    return poolSizeProblem(poolBytes, memoryBytes(), addressSpaceLimit());
}

// Which options belong to which of the two commands that take a camera.
QString validateRecordOptions(const Options& o) {
    if (o.command == Command::Grab) {
        if (o.recordFormat)
            return QStringLiteral("--format applies to record");
        if (o.bufferBytes && o.saveDir.isEmpty())
            return QStringLiteral("--buffer applies to record and --save-every");
        return {};
    }
    if (o.recordDir.isEmpty())
        return QStringLiteral(
            "record wants a camera key (or the number that list shows) and a "
            "folder: record KEY|N DIR");
    if (!o.savePath.isEmpty())
        return QStringLiteral("--save applies to grab; record keeps every frame");
    if (!o.saveDir.isEmpty())
        return QStringLiteral("--save-every applies to grab; record keeps every frame");
    return {};
}

}  // namespace lxcam
