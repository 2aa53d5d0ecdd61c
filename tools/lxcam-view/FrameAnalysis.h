#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/FrameImage.h"

namespace lxview {

// Where a format keeps its samples: bytes per sample and per pixel, and the byte offset of
// red, green and blue (grey frames use the first only). No channels for formats the viewer
// does not read.
struct SampleLayout {
    int channels = 0;
    int sampleBytes = 0;
    int pixelBytes = 0;
    std::array<int, 3> offsets{};
};

SampleLayout sampleLayout(const lxcam::FrameFormat& format);
bool holdsSamples(const lxcam::FrameCopy& frame, const SampleLayout& layout);

// How many samples of each value a frame holds, per channel (one for grey frames; red, green
// and blue for colour ones): 256 values for 8-bit samples, 65536 for 16-bit ones.
struct SampleCounts {
    int channels = 0;
    int sampleBits = 0;  // 8 or 16; 0 with no channels
    std::array<std::vector<std::uint32_t>, 3> counts;
};

void countSamples(const lxcam::FrameCopy& frame, SampleCounts& counts);

// Sample values from low to high, both included.
struct SampleRange {
    std::uint32_t low = 0;
    std::uint32_t high = 255;
    bool operator==(const SampleRange& o) const { return low == o.low && high == o.high; }
    bool operator!=(const SampleRange& o) const { return !(*this == o); }
};

SampleRange fullRange(int sampleBits);

// At most 256 bins per channel, spread evenly over range; samples outside it are counted
// apart, over all channels.
struct Histogram {
    int channels = 0;
    std::array<std::vector<std::uint32_t>, 3> bins;
    SampleRange range;
    std::uint64_t below = 0;
    std::uint64_t above = 0;
};

Histogram histogramOver(const SampleCounts& counts, SampleRange range);
// Over the full range of the frame's samples: 16-bit ones fall into the bin of their high byte.
Histogram histogramOf(const lxcam::FrameCopy& frame);

// The samples of one pixel at full depth, red first for colour; empty outside the frame.
std::optional<std::vector<std::uint32_t>> pixelAt(const lxcam::FrameCopy& frame, int x, int y);
QString pixelText(const lxcam::FrameCopy& frame, int x, int y);

}  // namespace lxview
