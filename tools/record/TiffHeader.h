#pragma once

#include <QByteArray>
#include <cstdint>

#include "host/FrameImage.h"

namespace lxcam {

// An uncompressed little-endian baseline TIFF of one image: what goes before the pixels, whose
// rows follow it as one strip. Grey frames are 8 or 16 bits, colour frames RGB of 8 or 16 bits
// per sample; 16-bit samples are little-endian, as the camera's are.
struct TiffImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 1;       // 1 grey, 3 RGB
    int bitsPerSample = 8;  // 8 or 16
};

QByteArray tiffHeader(const TiffImage& image);

// The TIFF a frame is written as, and whether its rows are already in that order (grey, RGB24,
// RGB48). Frames in another order (BGR, or with a padding byte) are converted by tiffPixels.
// Answers false for a frame with no layout to write by.
bool tiffImageOf(const FrameFormat& format, TiffImage* image, bool* rowsAsTheyAre);
// The frame's pixels as RGB, 8 bits per sample, for the layouts rowsAsTheyAre says no to:
// reads exactly the frame's bytes (width * height pixels of its layout) from pixels and writes
// exactly width * height * 3 bytes to rgb, not one more.
void tiffPixels(const FrameFormat& format, const unsigned char* pixels, unsigned char* rgb);

}  // namespace lxcam
