#include "FrameAnalysis.h"

#include <QStringList>

namespace lxview {

namespace {

// Where a format keeps its samples: bytes per sample and per pixel, and the byte offset of
// red, green and blue (grey frames use the first only).
struct Layout {
    int channels = 0;
    int sampleBytes = 0;
    int pixelBytes = 0;
    std::array<int, 3> offsets{};
};

Layout layoutOf(const lxcam::FrameFormat& f) {
    switch (f.pixelFormat) {
        case GRAY8:
            return {1, 1, 1, {0, 0, 0}};
        case GRAY16:
            return {1, 2, 2, {0, 0, 0}};
        case RGB24:
            return {3, 1, 3, {0, 1, 2}};
        case BGR24:
            return {3, 1, 3, {2, 1, 0}};
        case RGB32:
            return {3, 1, 4, {0, 1, 2}};
        case BGR32:
            return {3, 1, 4, {2, 1, 0}};
        case RGB48:
            return {3, 2, 6, {0, 2, 4}};
        default:
            return {};
    }
}

// The copy must hold what the format announces; anything else is not analysed.
bool usable(const lxcam::FrameCopy& frame, const Layout& layout) {
    return layout.channels > 0 && frame.format.bitsPerPixel == layout.pixelBytes * 8 &&
           lxcam::frameByteCount(frame.format) > 0 &&
           frame.bytes.size() >= lxcam::frameByteCount(frame.format);
}

std::uint32_t sampleAt(const unsigned char* p, int sampleBytes) {
    return sampleBytes == 2 ? static_cast<std::uint32_t>(p[0] | (p[1] << 8)) : p[0];
}

}  // namespace

Histogram histogramOf(const lxcam::FrameCopy& frame) {
    Histogram h;
    const Layout layout = layoutOf(frame.format);
    if (!usable(frame, layout))
        return h;
    h.channels = layout.channels;
    for (int c = 0; c < h.channels; ++c) h.bins[c].assign(256, 0);
    const std::size_t pixels = static_cast<std::size_t>(frame.format.width) *
                               static_cast<std::size_t>(frame.format.height);
    // The high byte of a little-endian 16-bit sample is its second.
    const int high = layout.sampleBytes - 1;
    const unsigned char* p = frame.bytes.data();
    for (std::size_t i = 0; i < pixels; ++i, p += layout.pixelBytes) {
        for (int c = 0; c < h.channels; ++c) ++h.bins[c][p[layout.offsets[c] + high]];
    }
    return h;
}

std::optional<std::vector<std::uint32_t>> pixelAt(const lxcam::FrameCopy& frame, int x, int y) {
    const Layout layout = layoutOf(frame.format);
    if (!usable(frame, layout) || x < 0 || y < 0 || x >= frame.format.width ||
        y >= frame.format.height)
        return std::nullopt;
    const std::size_t index =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.format.width) +
        static_cast<std::size_t>(x);
    const unsigned char* p =
        frame.bytes.data() + index * static_cast<std::size_t>(layout.pixelBytes);
    std::vector<std::uint32_t> samples;
    for (int c = 0; c < layout.channels; ++c)
        samples.push_back(sampleAt(p + layout.offsets[c], layout.sampleBytes));
    return samples;
}

// "x 12  y 34  value 200", or "x 12  y 34  R 1  G 2  B 3"; empty outside the frame.
QString pixelText(const lxcam::FrameCopy& frame, int x, int y) {
    const auto samples = pixelAt(frame, x, y);
    if (!samples)
        return {};
    QString text = QStringLiteral("x %1  y %2").arg(x).arg(y);
    if (samples->size() == 1)
        return text + QStringLiteral("  value %1").arg((*samples)[0]);
    return text + QStringLiteral("  R %1  G %2  B %3")
                      .arg((*samples)[0])
                      .arg((*samples)[1])
                      .arg((*samples)[2]);
}

}  // namespace lxview
