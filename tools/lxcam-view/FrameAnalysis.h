#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "FrameImage.h"

namespace lxview {

// 256 bins per channel: one channel for grey frames, red, green and blue for colour ones.
// Samples of 16-bit formats fall into the bin of their high byte.
struct Histogram {
    int channels = 0;
    std::array<std::vector<std::uint32_t>, 3> bins;
};

Histogram histogramOf(const lxcam::FrameCopy& frame);

// The samples of one pixel at full depth, red first for colour; empty outside the frame.
std::optional<std::vector<std::uint32_t>> pixelAt(const lxcam::FrameCopy& frame, int x, int y);
QString pixelText(const lxcam::FrameCopy& frame, int x, int y);

}  // namespace lxview
