#include "FramePattern.h"

#include <cstring>

#include "MvCameraControl.h"

namespace mvsim::sim {

uint32_t bytesPerPixel(uint32_t pixelType) {
    switch (pixelType) {
        case MV_PIXEL_RGB8_PACKED:
            return 3;
        case MV_PIXEL_RGBA8_PACKED:
            return 4;
        case MV_PIXEL_RGB16_PACKED:
            return 6;
        default:
            return 1;
    }
}

// A diagonal gradient per channel, each channel offset so colour frames are not grey, moved
// along the diagonal by the slot so consecutive frames differ. RGBA carries an opaque alpha;
// RGB16 spreads each 8-bit level over the full 16-bit range (little-endian).
void renderPattern(unsigned char* data, uint32_t width, uint32_t height, uint32_t pixelType,
                   uint32_t slot) {
    const uint32_t channels = pixelType == MV_PIXEL_MONO8 ? 1 : 3;
    const uint32_t shift = slot * 16;
    unsigned char* p = data;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                const auto level = static_cast<unsigned char>(x + y + shift + c * 85);
                if (pixelType == MV_PIXEL_RGB16_PACKED) {
                    *p++ = level;
                    *p++ = level;
                } else {
                    *p++ = level;
                }
            }
            if (pixelType == MV_PIXEL_RGBA8_PACKED)
                *p++ = 0xFF;
        }
    }
}

// Pixel i of row 0 (i < 32) is all 0xFF bytes when bit 31 - i of the number is set, all zero
// otherwise, so the number survives any conversion that keeps black and white apart.
void stampFrameNumber(unsigned char* data, uint32_t width, uint32_t pixelType,
                      uint32_t frameNumber) {
    const uint32_t bpp = bytesPerPixel(pixelType);
    for (uint32_t i = 0; i < 32 && i < width; ++i) {
        const bool set = (frameNumber >> (31 - i)) & 1u;
        std::memset(data + i * bpp, set ? 0xFF : 0x00, bpp);
    }
}

}  // namespace mvsim::sim
