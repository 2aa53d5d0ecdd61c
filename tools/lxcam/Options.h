#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "host/TriggerMode.h"
#include "record/Recording.h"

namespace lxcam {

// The process exit codes; tools/lxcam/README.md lists them for users.
enum ExitCode : int {
    ExitOk = 0,
    ExitOutputFailed = 1,  // an image, the log file or the output could not be written
    ExitUsage = 2,
    ExitModule = 3,           // module not found, not loadable, or without the two exports
    ExitNoCamera = 4,         // no camera with that key
    ExitOpenRefused = 5,      // IOpenCamera answered 0
    ExitStartRefused = 6,     // IStartCamera answered 0
    ExitNoFrame = 7,          // no frame before the timeout (none at all, or too few)
    ExitPropertyRefused = 8,  // the grab ran, but ISetProperty refused a value
    ExitCameraLost = 9,       // the camera stopped answering during the grab
    ExitDeviceFile = 10,      // the SDK stand-in's device file is unusable: no simulated cameras
    ExitNotRecorded = 11,     // frames to record or save found the pool full and were dropped
    ExitHangUp = 129,         // SIGHUP (the terminal went away), handled as SIGINT
    ExitInterrupted = 130,    // SIGINT; the camera was stopped and closed
    ExitTerminated = 143,     // SIGTERM, handled as SIGINT
};

enum class Command { None, Help, Version, List, Grab, Record };

struct WhiteBalance {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
};

struct Options {
    Command command = Command::None;

    // Where the module comes from: an explicit file, or lxCam_<family> in a plug-in folder.
    QString modulePath;
    QString pluginDir;  // empty: the installed plug-in folder, else ../plugins
    std::int32_t family = 140;

    bool verbose = false;
    QString logFile;
    bool json = false;
    bool progress = true;

    // grab
    QString camera;  // a camera key, or the number `list` shows
    // Every camera given, camera first; more than one makes a station grab.
    QStringList cameras;
    bool longList = false;  // list --long
    TriggerMode mode = TriggerMode::FreeRun;
    std::optional<std::int64_t> frames;
    std::optional<double> seconds;
    std::int32_t timeoutMs = 3000;
    std::optional<double> triggerRate;
    std::optional<double> lineRate;
    std::optional<std::int32_t> exposure;
    std::optional<std::int32_t> gain;
    std::optional<WhiteBalance> whiteBalance;
    QString savePath;
    std::int64_t saveEvery = 0;
    QString saveDir;

    // record (with grab's camera, mode, trigger, property, --frames and --seconds options)
    QString recordDir;
    std::optional<RecordFormat> recordFormat;  // raw when not given
    std::optional<std::uint64_t> bufferBytes;  // the pool; defaultBufferBytes() when not given
};

struct ParsedArguments {
    Options options;
    QString error;  // empty when the arguments are valid
    // --json is among the arguments (before any "--"), read or not: an error found before it
    // still comes as a JSON object.
    bool jsonAsked = false;
};

ParsedArguments parseArguments(const QStringList& arguments);
QString helpText();
QString triggerModeName(TriggerMode mode);

// Record's own rules (RecordOptions.cpp).
QString readRecordFormat(Options& o, const QString& value);
QString readBufferSize(Options& o, const QString& value);
QString validateRecordOptions(const Options& o);
QString sizeText(std::uint64_t bytes);
// Why a pool of that size cannot be had (more than the memory, or the address-space limit; 0:
// not known, no limit), or empty; without the figures, this machine's and this process's.
QString poolSizeProblem(std::uint64_t poolBytes, std::uint64_t memory, std::uint64_t addressLimit);
QString poolSizeProblem(std::uint64_t poolBytes);

}  // namespace lxcam
