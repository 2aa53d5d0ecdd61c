#include "DisplayRange.h"

#include <cmath>

namespace lxview {

namespace {

template <int Bytes>
std::uint32_t sampleAt(const unsigned char* p) {
    if constexpr (Bytes == 2)
        return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    else
        return p[0];
}

// Grey frames become 8-bit grey images, colour frames 8-bit RGB (red first whatever the
// camera's order), each sample through levels.
template <int Bytes>
void mapPixels(const lxcam::FrameCopy& frame, const SampleLayout& layout,
               const std::vector<std::uint8_t>& levels, QImage& image) {
    const int w = frame.format.width;
    const std::size_t stride = static_cast<std::size_t>(w) * layout.pixelBytes;
    const std::uint8_t* level = levels.data();
    for (int y = 0; y < frame.format.height; ++y) {
        const unsigned char* src = frame.bytes.data() + stride * static_cast<std::size_t>(y);
        uchar* dst = image.scanLine(y);
        if (layout.channels == 1) {
            for (int x = 0; x < w; ++x, src += layout.pixelBytes)
                dst[x] = level[sampleAt<Bytes>(src)];
            continue;
        }
        for (int x = 0; x < w; ++x, src += layout.pixelBytes, dst += 3) {
            dst[0] = level[sampleAt<Bytes>(src + layout.offsets[0])];
            dst[1] = level[sampleAt<Bytes>(src + layout.offsets[1])];
            dst[2] = level[sampleAt<Bytes>(src + layout.offsets[2])];
        }
    }
}

// The top of the narrowest of the offered bit ranges (8 to 16 bits) that holds value.
std::uint32_t bitRangeTop(std::uint32_t value) {
    for (int bits = 8; bits < 16; bits += 2) {
        if (value < (1u << bits))
            return (1u << bits) - 1;
    }
    return 0xFFFF;
}

}  // namespace

QString rangeChoiceName(RangeChoice choice) {
    switch (choice) {
        case RangeChoice::Auto:
            return QStringLiteral("Auto");
        case RangeChoice::Full:
            return QStringLiteral("Full");
        case RangeChoice::Bits8:
            return QStringLiteral("8 bits");
        case RangeChoice::Bits10:
            return QStringLiteral("10 bits");
        case RangeChoice::Bits12:
            return QStringLiteral("12 bits");
        case RangeChoice::Bits14:
            return QStringLiteral("14 bits");
    }
    return {};
}

// Auto for 16-bit samples, which few cameras fill; 8-bit samples are shown as the camera sent
// them.
RangeChoice defaultRangeChoice(int sampleBits) {
    return sampleBits > 8 ? RangeChoice::Auto : RangeChoice::Full;
}

// The values at the two shares (0 to 1) of all the frame's samples, every channel together,
// taken in order of value: at rank share * (samples - 1), rounded outwards. The full range for
// a frame without samples.
SampleRange percentileRange(const SampleCounts& counts, double lowShare, double highShare) {
    std::uint64_t total = 0;
    for (int c = 0; c < counts.channels; ++c) {
        for (std::uint32_t n : counts.counts[c]) total += n;
    }
    if (total == 0)
        return fullRange(counts.sampleBits);
    const double last = static_cast<double>(total - 1);
    const auto lowRank = static_cast<std::uint64_t>(std::floor(lowShare * last));
    const auto highRank =
        std::min(total - 1, static_cast<std::uint64_t>(std::ceil(highShare * last)));
    SampleRange range{0, 0};
    bool lowFound = false;
    std::uint64_t below = 0;  // samples of the values before v
    const std::size_t values = counts.counts[0].size();
    for (std::size_t v = 0; v < values; ++v) {
        for (int c = 0; c < counts.channels; ++c) below += counts.counts[c][v];
        if (!lowFound && below > lowRank) {
            range.low = static_cast<std::uint32_t>(v);
            lowFound = true;
        }
        if (below > highRank) {
            range.high = static_cast<std::uint32_t>(v);
            break;
        }
    }
    return range;
}

// A frame of one value (a capped lens, a saturated sensor) has no spread to stretch: Auto then
// shows it on the narrowest bit range that holds it, black stays black and a saturated
// 12-bit frame white.
SampleRange rangeFor(RangeChoice choice, const SampleCounts& counts) {
    switch (choice) {
        case RangeChoice::Auto: {
            const SampleRange range = percentileRange(counts, kAutoLowShare, kAutoHighShare);
            return range.high > range.low ? range : SampleRange{0, bitRangeTop(range.high)};
        }
        case RangeChoice::Full:
            return fullRange(counts.sampleBits);
        case RangeChoice::Bits8:
            return {0, 0xFF};
        case RangeChoice::Bits10:
            return {0, 0x3FF};
        case RangeChoice::Bits12:
            return {0, 0xFFF};
        case RangeChoice::Bits14:
            return {0, 0x3FFF};
    }
    return fullRange(counts.sampleBits);
}

// low and below are black, high and above white, the values between evenly spaced (rounded).
std::uint8_t screenLevel(std::uint32_t value, SampleRange range) {
    if (value <= range.low)
        return 0;
    if (value >= range.high)
        return 255;
    const std::uint64_t span = range.high - range.low;
    return static_cast<std::uint8_t>((std::uint64_t{value - range.low} * 255 + span / 2) / span);
}

// Answers the screen image of frame, or a null one with the reason in *error (the frame does
// not hold what it announces, or there is no memory for the image).
QImage DisplayMapping::show(const lxcam::FrameCopy& frame, std::optional<RangeChoice> choice,
                            QString* error) {
    const SampleLayout layout = sampleLayout(frame.format);
    if (!holdsSamples(frame, layout)) {
        m_histogram = {};
        return lxcam::frameToImage(frame, error);
    }
    countSamples(frame, m_counts);
    m_choice = choice.value_or(defaultRangeChoice(m_counts.sampleBits));
    const SampleRange range = rangeFor(m_choice, m_counts);
    m_histogram = histogramOver(m_counts, range);
    // 8-bit samples on their full range are the screen's levels already.
    if (m_counts.sampleBits == 8 && range == fullRange(8))
        return lxcam::frameToImage(frame, error);
    const QImage image = mapped(frame, layout);
    if (image.isNull())
        *error = QStringLiteral("no memory for a %1 x %2 image")
                     .arg(frame.format.width)
                     .arg(frame.format.height);
    return image;
}

QImage DisplayMapping::mapped(const lxcam::FrameCopy& frame, const SampleLayout& layout) {
    const SampleRange range = m_histogram.range;
    const std::size_t values = std::size_t{1} << m_counts.sampleBits;
    if (m_levels.size() != values || m_levelsRange != range) {
        m_levels.resize(values);
        for (std::size_t v = 0; v < values; ++v)
            m_levels[v] = screenLevel(static_cast<std::uint32_t>(v), range);
        m_levelsRange = range;
    }
    QImage image(frame.format.width, frame.format.height,
                 layout.channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull())
        return image;
    if (layout.sampleBytes == 2)
        mapPixels<2>(frame, layout, m_levels, image);
    else
        mapPixels<1>(frame, layout, m_levels, image);
    return image;
}

}  // namespace lxview
