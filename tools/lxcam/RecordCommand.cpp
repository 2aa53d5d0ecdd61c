// lxcam record: grab's steps with a recording that takes every frame.

#include <QTextStream>
#include <cstdio>
#include <future>

#include "CommandParts.h"
#include "SaveTarget.h"
#include "host/MemorySize.h"
#include "record/UsableCpus.h"

namespace lxcam {

namespace {

// Tests make a slow disk with this: every write of the recording waits that many milliseconds.
// It is no option, and not in the help.
std::chrono::milliseconds testWriteDelay() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("LXCAM_TEST_WRITE_DELAY_MS", &ok);
    return std::chrono::milliseconds(ok && ms > 0 ? ms : 0);
}

RecordingConfig recordConfig(const Options& o) {
    RecordingConfig config;
    config.directory = o.recordDir;
    config.format = o.recordFormat.value_or(RecordFormat::Raw);
    config.poolBytes = o.bufferBytes.value_or(defaultBufferBytes());
    // PNG is compressed on every CPU the process may use; a TIFF is mostly a copy, two threads
    // keep the disk busy.
    config.writers = config.format == RecordFormat::Png ? usableCpuCount() : 2;
    config.writeDelay = testWriteDelay();
    return config;
}

QString numbers(const std::vector<std::int64_t>& list) {
    QStringList text;
    for (std::int64_t n : list) text << QString::number(n);
    return text.join(QStringLiteral(", "));
}

}  // namespace

// --save-every: PNG files in DIR through the same pool and writers, each written in full
// before it replaces a file of that name; no index.
RecordingConfig saveEveryRecording(const Options& o) {
    RecordingConfig config;
    config.directory = o.saveDir;
    config.format = RecordFormat::Png;
    config.poolBytes = o.bufferBytes.value_or(defaultBufferBytes());
    config.writers = usableCpuCount();
    config.index = false;
    config.replaceFiles = true;
    config.writeDelay = testWriteDelay();
    return config;
}

RecordingReport recordingReport(const Options& o, const RecordingStatus& status) {
    RecordingReport report;
    report.directory = o.recordDir;
    report.format = recordFormatName(o.recordFormat.value_or(RecordFormat::Raw));
    report.recorded = status.recorded;
    report.dropped = status.dropped;
    report.firstDropped = status.firstDropped;
    report.bytes = status.bytesWritten;
    report.poolBytes = status.poolBytes;
    report.synced = status.synced;
    report.seconds = status.seconds;
    return report;
}

// What empties the pool: a PNG's writers spend their time encoding it (a file of a few bytes
// a pixel that the page cache takes at once), raw and TIFF writers in handing it to the disk.
QString drainingPart(const Options& o) {
    const bool png = o.command != Command::Record ||
                     o.recordFormat.value_or(RecordFormat::Raw) == RecordFormat::Png;
    return png ? QStringLiteral("the PNG encoders are") : QStringLiteral("the disk is");
}

// On stderr, before the summary: frames that found the pool full.
void reportRecording(const RecordingStatus& status, const Options& o, const Output& output) {
    if (status.dropped == 0)
        return;
    const QString what =
        o.command == Command::Record
            ? QStringLiteral("%1 frames not recorded").arg(status.dropped)
            : QStringLiteral("%1 of the frames to save not saved").arg(status.dropped);
    output.err(QStringLiteral("lxcam: %1: the pool of %2 MiB was full (%3 slower than the "
                              "camera); first: %4\n")
                   .arg(what)
                   .arg(static_cast<double>(status.poolBytes) / (1024.0 * 1024.0), 0, 'f', 1)
                   .arg(drainingPart(o))
                   .arg(numbers(status.firstDropped)));
}

// Waits for the writers to drain the pool and for the final sync while the stop signals are
// taken. After a grab that ended by itself, the first signal leaves the frames still waiting
// unwritten, so that only the writes under way end and what is in place is synced and indexed.
// A signal that ended the grab leaves the pool to drain: its frames were taken before the user
// asked to stop. Either way a further signal ends the process at once (StopSignals). A drain
// that lasts says so once.
RecordingEnd finishRecording(Recording& recording, const Options& o, const Output& output,
                             bool grabInterrupted, const std::function<bool()>& interrupted) {
    RecordingEnd end;
    std::future<RecordingStatus> finished =
        std::async(std::launch::async, [&recording] { return recording.finish(); });
    const Clock::time_point start = Clock::now();
    bool told = false;
    while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (!grabInterrupted && !end.interrupted && interrupted()) {
            end.interrupted = true;
            end.abandoned = recording.abandonQueued();
        }
        if (!end.interrupted && !told && Clock::now() - start >= std::chrono::seconds(1)) {
            output.err(QStringLiteral("lxcam: the grab has ended; writing the frames still in "
                                      "the pool to %1 (%2)\n")
                           .arg(o.command == Command::Record ? o.recordDir : o.saveDir,
                                grabInterrupted
                                    ? QStringLiteral("a second Ctrl-C ends at once")
                                    : QStringLiteral("Ctrl-C stops, keeping what is written")));
            told = true;
        }
    }
    end.status = finished.get();
    if (end.abandoned > 0)
        output.err(QStringLiteral("lxcam: interrupted: %1 frames still in the pool were not %2\n")
                       .arg(end.abandoned)
                       .arg(o.command == Command::Record ? QStringLiteral("recorded")
                                                         : QStringLiteral("saved")));
    return end;
}

// The progress line's part for a recording: frames in place, MB/s, how full the pool is.
std::string recordingProgress(const RecordingStatus& status, double elapsedSeconds) {
    const double mbPerSecond =
        elapsedSeconds > 0 ? static_cast<double>(status.bytesWritten) / 1e6 / elapsedSeconds : 0.0;
    const double fill = status.poolBytes > 0 ? 100.0 * static_cast<double>(status.poolInUse) /
                                                   static_cast<double>(status.poolBytes)
                                             : 0.0;
    char text[128];
    std::snprintf(text, sizeof text, "  recorded %lld  %.1f MB/s  pool %.0f %%",
                  static_cast<long long>(status.recorded), mbPerSecond, fill);
    return text;
}

// A pool larger than the memory (or the address-space limit) would end the run in an
// allocation failure far into it: refused before anything else, as a bad argument.
QString poolProblem(const Options& o) {
    return poolSizeProblem(o.bufferBytes.value_or(defaultBufferBytes()));
}

// A pool that cannot hold one frame of the camera would drop every frame: refused as a bad
// argument once the first frame has shown the size. Empty when the frame fits.
QString poolHoldsNoFrame(std::uint64_t poolBytes, const FrameFormat& frame) {
    const std::uint64_t frameBytes = frameByteCount(frame);
    if (frameBytes <= poolBytes)
        return {};
    return QStringLiteral(
               "--buffer: a pool of %1 holds no frame of this camera (%2: %3 x %4, %5 "
               "bits per pixel)")
        .arg(sizeText(poolBytes), sizeText(frameBytes))
        .arg(frame.width)
        .arg(frame.height)
        .arg(frame.bitsPerPixel);
}

// Checks DIR before anything else (made when missing, refused when it holds a recording), then
// runs grab's steps with a recording of every frame.
ExitCode runRecord(const Options& o, const CameraModule& module, const Output& output,
                   const std::function<bool()>& interrupted) {
    if (const QString problem = poolProblem(o); !problem.isEmpty())
        return fail(o, output, ExitUsage, problem);
    if (const QString problem = checkRecordFolder(o.recordDir); !problem.isEmpty())
        return fail(o, output, ExitUsage, QStringLiteral("record: %1").arg(problem));
    return runGrabWith(o, module, output, interrupted,
                       [&o](QString* error) { return Recording::start(recordConfig(o), error); });
}

}  // namespace lxcam
