#include "FrameAnalysis.h"

#include <QStringList>
#include <algorithm>

#include "host/PixelLayout.h"

namespace lxview {

namespace {

// Two-byte samples have their low byte first: the bytes 0x34, 0x12 give 0x1234.
std::uint32_t sampleAt(const unsigned char* p, int sampleBytes) {
    return sampleBytes == 2 ? static_cast<std::uint32_t>(p[0] | (p[1] << 8)) : p[0];
}

// One pass over the pixels; Bytes is the sample width, so that the common grey formats get a
// loop of their own.
template <int Bytes>
void tally(const lxcam::FrameCopy& frame, const SampleLayout& layout, SampleCounts& counts) {
    const std::size_t pixels = static_cast<std::size_t>(frame.format.width) *
                               static_cast<std::size_t>(frame.format.height);
    const unsigned char* p = frame.bytes.data();
    // Holds when the samples lie back to back, so the pointer steps by the sample width and the
    // offsets are not consulted. A grey format with wider pixels takes the general loop below.
    if (layout.channels == 1 && layout.pixelBytes == Bytes) {
        std::uint32_t* grey = counts.counts[0].data();
        for (std::size_t i = 0; i < pixels; ++i, p += Bytes) ++grey[sampleAt(p, Bytes)];
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i, p += layout.pixelBytes) {
        for (int c = 0; c < layout.channels; ++c)
            ++counts.counts[c][sampleAt(p + layout.offsets[c], Bytes)];
    }
}

}  // namespace

// From the host library's table of the announced formats; no channels for the others.
SampleLayout sampleLayout(const lxcam::FrameFormat& f) {
    const lxcam::PixelLayout* layout = lxcam::pixelLayout(f.pixelFormat);
    if (layout == nullptr)
        return {};
    return {layout->channels, layout->sampleBytes, layout->pixelBytes(), layout->offsets};
}

// The copy must hold what the format announces; anything else is not analysed.
bool holdsSamples(const lxcam::FrameCopy& frame, const SampleLayout& layout) {
    // The channel test comes first because an unknown format has an empty layout. A byte count of
    // zero is refused too, and a buffer longer than needed is accepted.
    return layout.channels > 0 && frame.format.bitsPerPixel == layout.pixelBytes * 8 &&
           lxcam::frameByteCount(frame.format) > 0 &&
           frame.bytes.size() >= lxcam::frameByteCount(frame.format);
}

// Keeps the storage of counts from frame to frame: a 16-bit frame's counts are 256 KiB per
// channel.
void countSamples(const lxcam::FrameCopy& frame, SampleCounts& counts) {
    const SampleLayout layout = sampleLayout(frame.format);
    if (!holdsSamples(frame, layout)) {
        // The count vectors keep their old contents here, so readers must go by channels, where 0
        // means that nothing was counted.
        counts.channels = 0;
        counts.sampleBits = 0;
        return;
    }
    counts.channels = layout.channels;
    counts.sampleBits = layout.sampleBytes * 8;
    const std::size_t values = std::size_t{1} << counts.sampleBits;
    // There is one slot for every value a sample can take, 256 or 65536, so the tally can index by
    // sample without a bounds check.
    for (int c = 0; c < counts.channels; ++c) counts.counts[c].assign(values, 0);
    if (layout.sampleBytes == 2)
        tally<2>(frame, layout, counts);
    else
        tally<1>(frame, layout, counts);
}

SampleRange fullRange(int sampleBits) {
    return {0, sampleBits >= 16 ? 0xFFFFu : 0xFFu};
}

Histogram histogramOver(const SampleCounts& counts, SampleRange range) {
    Histogram h;
    h.range = range;
    if (counts.channels == 0 || range.high < range.low)
        return h;
    h.channels = counts.channels;
    // Both ends belong to the range, hence the 1. The sum is done in 64 bits because a range over
    // all 32-bit values would wrap to 0 and then be divided by.
    const std::uint64_t span = std::uint64_t{range.high} - range.low + 1;
    // A range narrower than 256 values gets one bin per value, so no bin stays empty merely for
    // lack of values.
    const std::size_t binCount = static_cast<std::size_t>(std::min<std::uint64_t>(256, span));
    for (int c = 0; c < h.channels; ++c) {
        const std::vector<std::uint32_t>& n = counts.counts[c];
        std::vector<std::uint32_t>& bins = h.bins[c];
        bins.assign(binCount, 0);
        // With the range 0 to 1023 there are 256 bins of four values: 1023 * 256 / 1024 rounds
        // down to bin 255, the last. Samples outside the range go to below and above, which add up
        // the channels together.
        for (std::size_t v = 0; v < n.size(); ++v) {
            if (v < range.low)
                h.below += n[v];
            else if (v > range.high)
                h.above += n[v];
            else
                bins[static_cast<std::size_t>((v - range.low) * binCount / span)] += n[v];
        }
    }
    return h;
}

Histogram histogramOf(const lxcam::FrameCopy& frame) {
    SampleCounts counts;
    countSamples(frame, counts);
    return histogramOver(counts, fullRange(counts.sampleBits));
}

std::optional<std::vector<std::uint32_t>> pixelAt(const lxcam::FrameCopy& frame, int x, int y) {
    const SampleLayout layout = sampleLayout(frame.format);
    if (!holdsSamples(frame, layout) || x < 0 || y < 0 || x >= frame.format.width ||
        y >= frame.format.height)
        return std::nullopt;
    // Rows follow one another without padding, so at width 100 the pixel x 5, y 2 has index 205.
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
    // More than one sample is taken as red, green and blue, in the order in which pixelAt
    // collected them.
    return text + QStringLiteral("  R %1  G %2  B %3")
                      .arg((*samples)[0])
                      .arg((*samples)[1])
                      .arg((*samples)[2]);
}

}  // namespace lxview
