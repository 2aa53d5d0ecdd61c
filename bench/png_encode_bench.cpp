// One thread's PNG encoding of the frames of a raw recording, the way lxcam record's writers
// encode them (frameToImage, then Qt's PNG writer into memory): the reference that
// record_bench.py holds lxcam record --format png against. The recording's folder comes in
// LXCAM_BENCH_RECORDING (frames.raw and frames.jsonl, as lxcam record wrote them).

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

#include "contract/CameraNames.h"
#include "host/FrameImage.h"

namespace {

// At most this many frames are held in memory and encoded in turn.
constexpr int kMaxFrames = 32;

std::vector<lxcam::FrameCopy> framesOf(const QString& dir, QString* error) {
    QFile index(QDir(dir).filePath(QStringLiteral("frames.jsonl")));
    QFile raw(QDir(dir).filePath(QStringLiteral("frames.raw")));
    std::vector<lxcam::FrameCopy> frames;
    if (!index.open(QIODevice::ReadOnly) || !raw.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no raw recording in '%1'").arg(dir);
        return frames;
    }
    while (!index.atEnd() && static_cast<int>(frames.size()) < kMaxFrames) {
        const QJsonObject line = QJsonDocument::fromJson(index.readLine()).object();
        lxcam::FrameCopy frame;
        frame.format.width = line.value(QStringLiteral("width")).toInt();
        frame.format.height = line.value(QStringLiteral("height")).toInt();
        frame.format.bitsPerPixel = line.value(QStringLiteral("bitsPerPixel")).toInt();
        frame.format.pixelFormat = static_cast<PixelFormat>(
            PixelFormatNames.key(line.value(QStringLiteral("pixelFormat")).toString()));
        raw.seek(static_cast<qint64>(line.value(QStringLiteral("offset")).toDouble()));
        const QByteArray bytes = raw.read(line.value(QStringLiteral("bytes")).toInt());
        frame.bytes.assign(bytes.begin(), bytes.end());
        frames.push_back(std::move(frame));
    }
    if (frames.empty())
        *error = QStringLiteral("the recording in '%1' holds no frame").arg(dir);
    return frames;
}

void BM_PngEncodeOneThread(benchmark::State& state) {
    QString error;
    const std::vector<lxcam::FrameCopy> frames =
        framesOf(qEnvironmentVariable("LXCAM_BENCH_RECORDING"), &error);
    if (frames.empty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::size_t next = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const lxcam::FrameCopy& frame = frames[next++ % frames.size()];
        const QImage image = lxcam::frameToImage(frame, &error);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (image.isNull() || !writer.write(image)) {
            state.SkipWithError("a frame could not be encoded");
            return;
        }
        benchmark::DoNotOptimize(encoded.data());
        bytes += static_cast<std::int64_t>(frame.bytes.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PngEncodeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
