#pragma once

#include <QImage>
#include <QString>
#include <chrono>
#include <cstdint>
#include <vector>

#include "contract/CameraVocabulary.h"

namespace lxcam {

// A frame as the camera object announces it: rows of width * bitsPerPixel / 8 bytes, no
// padding. RGB32 is R,G,B,A bytes; 16-bit samples are little-endian.
struct FrameFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    PixelFormat pixelFormat = None;
};

// Pixels copied out of the SDK's buffer during OnImageReady.
struct FrameCopy {
    FrameFormat format;
    std::int64_t index = 0;  // 1 for the first frame the tool received
    std::vector<unsigned char> bytes;
    std::int64_t moduleFrameCount = 0;              // the module's m_nFrameCount
    std::chrono::steady_clock::time_point arrival;  // when OnImageReady announced it
};

std::uint64_t frameByteCount(const FrameFormat& format);
QImage frameToImage(const FrameCopy& frame, QString* error);
bool savePng(const FrameCopy& frame, const QString& path, QString* error);
bool saveImage(const FrameCopy& frame, const QString& path, const QByteArray& format,
               QString* error);

}  // namespace lxcam
