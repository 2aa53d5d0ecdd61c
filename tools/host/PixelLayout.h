#pragma once

#include <QImage>
#include <array>

#include "contract/CameraVocabulary.h"

namespace lxcam {

// How one of the announced formats lays out a pixel in a frame's rows (no row padding;
// 16-bit samples little-endian), and the QImage formats the tools use for it.
struct PixelLayout {
    PixelFormat format = None;
    int bitsPerPixel = 0;
    int channels = 0;              // 1 grey, 3 colour
    int sampleBytes = 0;           // 1 or 2
    std::array<int, 3> offsets{};  // bytes from a pixel's start to red, green, blue (grey: [0])
    // A QImage format that reads the rows as they are, on this host and this Qt; Format_Invalid
    // where there is none (RGB48: no 16-bit RGB without alpha).
    QImage::Format rows = QImage::Format_Invalid;
    // What frameToImage answers: full depth, colour as RGB, any fourth byte dropped.
    QImage::Format image = QImage::Format_Invalid;

    int pixelBytes() const { return bitsPerPixel / 8; }
};

const PixelLayout* pixelLayout(PixelFormat format);

}  // namespace lxcam
