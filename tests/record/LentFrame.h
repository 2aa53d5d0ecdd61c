#pragma once

#include <vector>

#include "host/FrameImage.h"
#include "tests/support/FakeCameraObject.h"

namespace lxcam::test {

// A camera object whose frame the test fills; offer() reads it as OnImageReady would.
class LentFrame final : public lxtest::FakeCameraObject {
public:
    LentFrame(PixelFormat format, int bitsPerPixel, int width, int height) {
        frame(width, height, format, bitsPerPixel);
    }

    // Every byte distinct from its neighbours, and the frame's number in the first one.
    void fill(int frame) {
        std::vector<unsigned char>& bytes = pixels();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 37 + static_cast<std::size_t>(frame) * 11);
        bytes[0] = static_cast<unsigned char>(frame);
        m_nFrameCount = frame;
    }
    FrameCopy copy(std::int64_t index) const {
        FrameCopy c;
        c.format = {m_nWidth, m_nHeight, m_nBitsPerPixel, m_ePixelFormat};
        c.index = index;
        c.bytes = pixels();
        return c;
    }
};

}  // namespace lxcam::test
