#include "OptionTable.h"

#include <cmath>
#include <limits>

#include "host/ModuleOptions.h"

namespace lxcam {

namespace {

// Beyond these the request is a typo rather than a plan; they also keep every derived time
// and count far from overflow.
constexpr double kMaxSeconds = 30.0 * 24 * 3600;
constexpr double kMaxRateHz = 10000.0;
constexpr std::int32_t kMaxTimeoutMs = 24 * 3600 * 1000;

bool parseInt64(const QString& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value < min || value > max)
        return false;
    out = value;
    return true;
}

bool parseInt32(const QString& text, std::int32_t& out) {
    std::int64_t value = 0;
    if (!parseInt64(text, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), value))
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool parsePositive(const QString& text, double max, double& out) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0 || value > max)
        return false;
    out = value;
    return true;
}

QString parseWhiteBalance(const QString& text, WhiteBalance& out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return QStringLiteral("--white-balance wants three ratios R,G,B, got '%1'").arg(text);
    std::uint32_t values[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::int64_t value = 0;
        if (!parseInt64(parts[i].trimmed(), 0, std::numeric_limits<std::uint32_t>::max(), value))
            return QStringLiteral("--white-balance: '%1' is not a ratio from 0 to 4294967295")
                .arg(parts[i]);
        values[i] = static_cast<std::uint32_t>(value);
    }
    out = {values[0], values[1], values[2]};
    return {};
}

QString invalid(const char* option, const QString& value, const char* wanted) {
    return QStringLiteral("%1: '%2' is not %3")
        .arg(QLatin1String(option), value, QLatin1String(wanted));
}

QString setFlag(bool Options::*flag, bool value, Options& o) {
    o.*flag = value;
    return {};
}

QString readMode(Options& o, const QString& v) {
    if (v == QLatin1String("free-run"))
        o.mode = TriggerMode::FreeRun;
    else if (v == QLatin1String("software"))
        o.mode = TriggerMode::Software;
    else if (v == QLatin1String("hardware"))
        o.mode = TriggerMode::Hardware;
    else
        return invalid("--mode", v, "one of free-run, software, hardware");
    return {};
}

QString readFrames(Options& o, const QString& v) {
    std::int64_t n = 0;
    if (!parseInt64(v, 1, std::numeric_limits<std::int64_t>::max(), n))
        return invalid("--frames", v, "a whole number from 1 to 9223372036854775807");
    o.frames = n;
    return {};
}

QString readSeconds(Options& o, const QString& v) {
    double s = 0;
    if (!parsePositive(v, kMaxSeconds, s))
        return invalid("--seconds", v, "a duration above 0 of at most 30 days");
    o.seconds = s;
    return {};
}

QString readTimeout(Options& o, const QString& v) {
    std::int64_t ms = 0;
    if (!parseInt64(v, 1, kMaxTimeoutMs, ms))
        return invalid("--timeout", v, "milliseconds from 1 to 86400000");
    o.timeoutMs = static_cast<std::int32_t>(ms);
    return {};
}

QString readRate(const char* option, std::optional<double>& rate, const QString& v) {
    double hz = 0;
    if (!parsePositive(v, kMaxRateHz, hz))
        return invalid(option, v, "a rate above 0 of at most 10000 Hz");
    rate = hz;
    return {};
}

QString readInt32(const char* option, std::optional<std::int32_t>& out, const QString& v) {
    std::int32_t value = 0;
    if (!parseInt32(v, value))
        return invalid(option, v, "a whole number from -2147483648 to 2147483647");
    out = value;
    return {};
}

QString readPath(const char* wanted, QString& out, const QString& v) {
    out = v;
    return v.isEmpty() ? QLatin1String(wanted) : QString();
}

}  // namespace

// --save-every's two values.
QString readSaveEvery(Options& o, const QString& count, const QString& dir) {
    if (!parseInt64(count, 1, std::numeric_limits<std::int32_t>::max(), o.saveEvery))
        return invalid("--save-every", count, "a whole number from 1 to 2147483647");
    if (dir.isEmpty())
        return QStringLiteral("--save-every wants a folder after K");
    o.saveDir = dir;
    return {};
}

using K = Kind;
using S = Section;

const OptionRow kOptions[] = {
    {"--module", "PATH", K::Value, S::Module, false,
     [](Options& o, const QString& v) {
         o.modulePath = v;
         return lxcam::checkModulePath(v);
     },
     "load this module file"},
    {"--plugins", "DIR", K::Value, S::Module, false,
     [](Options& o, const QString& v) {
         o.pluginDir = v;
         return lxcam::checkPluginDir(v);
     },
     "plug-in folder (default: the installed one, else ../plugins)"},
    {"--family", "CODE", K::Value, S::Module, false,
     [](Options& o, const QString& v) { return lxcam::readFamily(v, o.family); },
     "camera-family code (default 140): the module is\n"
     "DIR/lxCam_CODE.so, the code goes into the settings record\n"
     "and names the family in the output"},
    {"--json", "", K::Flag, S::Output, false,
     [](Options& o, const QString&) { return setFlag(&Options::json, true, o); },
     "print the result as one JSON object"},
    {"--verbose", "", K::Flag, S::Output, false,
     [](Options& o, const QString&) { return setFlag(&Options::verbose, true, o); },
     "show the module's log lines on stderr"},
    {"--log", "FILE", K::Value, S::Output, false,
     [](Options& o, const QString& v) { return readPath("--log wants a file path", o.logFile, v); },
     "write the module's log lines to FILE"},
    {"--no-progress", "", K::Flag, S::Output, false,
     [](Options& o, const QString&) { return setFlag(&Options::progress, false, o); },
     "no progress line (it is shown only on a terminal)"},
    {"--long", "", K::Flag, S::Output, false,
     [](Options& o, const QString&) { return setFlag(&Options::longList, true, o); },
     "list: each camera's transport, address, size and pixel format"},
    {"--version", "", K::HelpOnly, S::Output, false, nullptr,
     "print the version and the SDK library the module runs on"},
    {"--mode", "M", K::Value, S::Grab, true, readMode, "free-run (default), software or hardware"},
    {"--frames", "N", K::Value, S::Grab, true, readFrames,
     "stop after N frames (default 100 without --seconds)"},
    {"--seconds", "S", K::Value, S::Grab, true, readSeconds,
     "stop after S seconds (with --frames: whichever comes first)"},
    {"--timeout", "MS", K::Value, S::Grab, true, readTimeout,
     "longest wait for an expected frame (default 3000)"},
    {"--trigger-rate", "HZ", K::Value, S::Grab, true,
     [](Options& o, const QString& v) { return readRate("--trigger-rate", o.triggerRate, v); },
     "software mode: fire triggers at this rate; without it\n"
     "each trigger waits for the frame of the one before"},
    {"--line-rate", "HZ", K::Value, S::Grab, true,
     [](Options& o, const QString& v) { return readRate("--line-rate", o.lineRate, v); },
     "hardware mode: pulse input line 0 of a simulated camera at\n"
     "this rate (refused for other cameras); without it the\n"
     "camera's own line is awaited"},
    {"--exposure", "V", K::Value, S::Grab, true,
     [](Options& o, const QString& v) { return readInt32("--exposure", o.exposure, v); },
     "set the exposure time (camera units) before grabbing"},
    {"--gain", "V", K::Value, S::Grab, true,
     [](Options& o, const QString& v) { return readInt32("--gain", o.gain, v); },
     "set the gain (camera units) before grabbing"},
    {"--white-balance", "R,G,B", K::Value, S::Grab, true,
     [](Options& o, const QString& v) {
         WhiteBalance wb;
         QString error = parseWhiteBalance(v, wb);
         if (error.isEmpty())
             o.whiteBalance = wb;
         return error;
     },
     "set the three white-balance ratios before grabbing"},
    {"--save", "FILE", K::Value, S::Grab, true,
     [](Options& o, const QString& v) {
         return readPath("--save wants a file path", o.savePath, v);
     },
     "save the last frame; the suffix picks the format: png,\n"
     "tif (both keep 16 bits), bmp, jpg, ppm, pgm, webp"},
    {"--save-every", "K DIR", K::TwoValues, S::Grab, true, nullptr,
     "save every K-th frame as DIR/frame_NNNNNN.png"},
    {"--format", "F", K::Value, S::Record, true, readRecordFormat,
     "raw (default: the frames back to back in DIR/frames.raw),\n"
     "tiff or png (one file per frame)"},
    {"--buffer", "SIZE", K::Value, S::Record, true, readBufferSize,
     "frames waiting for the disk, at most (default 1G, or a\n"
     "quarter of the memory if less); K, M, G suffixes; also\n"
     "for --save-every"},
    {"--", "", K::HelpOnly, S::Grab, false, nullptr,
     "what follows is no option (a camera key may start with -)"},
};

OptionRows optionRows() {
    return {kOptions, sizeof kOptions / sizeof kOptions[0]};
}

// The option the parser reads under that name (with its dashes), or none.
const OptionRow* findOption(const QString& name) {
    for (const OptionRow& row : optionRows()) {
        if (row.kind != Kind::HelpOnly && name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

}  // namespace lxcam
