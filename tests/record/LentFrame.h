#pragma once

#include <vector>

#include "CameraSettings.h"
#include "FrameImage.h"
#include "ICameraObject.h"

namespace lxcam::test {

// A camera object whose frame the test fills; offer() reads it as OnImageReady would.
class LentFrame final : public ICameraObject {
public:
    LentFrame(PixelFormat format, int bitsPerPixel, int width, int height)
        : ICameraObject(&m_settings, nullptr),
          m_pixels(static_cast<std::size_t>(width * height * bitsPerPixel / 8)) {
        m_nWidth = width;
        m_nHeight = height;
        m_nBitsPerPixel = bitsPerPixel;
        m_ePixelFormat = format;
        m_pImageData = m_pixels.data();
    }
    std::int32_t IOpenCamera() override { return 1; }
    void ICloseCamera() override {}
    std::int32_t IStartCamera() override { return 1; }
    void IStopCamera() override {}

    // Every byte distinct from its neighbours, and the frame's number in the first one.
    void fill(int frame) {
        for (std::size_t i = 0; i < m_pixels.size(); ++i)
            m_pixels[i] = static_cast<unsigned char>(i * 37 + static_cast<std::size_t>(frame) * 11);
        m_pixels[0] = static_cast<unsigned char>(frame);
        m_nFrameCount = frame;
    }
    FrameCopy copy(std::int64_t index) const {
        FrameCopy c;
        c.format = {m_nWidth, m_nHeight, m_nBitsPerPixel, m_ePixelFormat};
        c.index = index;
        c.bytes = m_pixels;
        return c;
    }

private:
    CameraSettings m_settings;
    std::vector<unsigned char> m_pixels;
};

}  // namespace lxcam::test
