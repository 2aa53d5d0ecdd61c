#include "FramePattern.h"

#include <cstring>

#include "MvCameraControl.h"

namespace mvsim::sim {

namespace {

// How a simulated pixel type lays out its samples.
enum class Layout {
    Mono,   // one sample per pixel
    Bayer,  // one sample per pixel, the channel of an R G / G B mosaic
    Rgb,    // three samples per pixel, red first
    Bgr,    // three samples per pixel, blue first
};

struct Format {
    uint32_t code;
    Layout layout;
    uint32_t sampleBytes;  // 1, or 2 for a little-endian 16-bit container
    uint32_t bits;         // significant bits of a sample
    bool padded;           // a fourth byte, 0xFF, after the three samples
};

constexpr Format kFormats[] = {
    {MV_PIXEL_MONO8, Layout::Mono, 1, 8, false},
    {MV_PIXEL_MONO10, Layout::Mono, 2, 10, false},
    {MV_PIXEL_MONO12, Layout::Mono, 2, 12, false},
    {MV_PIXEL_MONO16, Layout::Mono, 2, 16, false},
    {MV_PIXEL_BAYER_RG8, Layout::Bayer, 1, 8, false},
    {MV_PIXEL_BAYER_RG16, Layout::Bayer, 2, 16, false},
    {MV_PIXEL_RGB8_PACKED, Layout::Rgb, 1, 8, false},
    {MV_PIXEL_BGR8_PACKED, Layout::Bgr, 1, 8, false},
    {MV_PIXEL_RGBA8_PACKED, Layout::Rgb, 1, 8, true},
    {MV_PIXEL_BGRA8_PACKED, Layout::Bgr, 1, 8, true},
    {MV_PIXEL_RGB16_PACKED, Layout::Rgb, 2, 16, false},
};

const Format* find(uint32_t pixelType) {
    for (const Format& f : kFormats) {
        if (f.code == pixelType)
            return &f;
    }
    return nullptr;
}

const Format& formatOf(uint32_t pixelType) {
    const Format* f = find(pixelType);
    return f ? *f : kFormats[0];
}

uint32_t samplesPerPixel(const Format& f) {
    return f.layout == Layout::Mono || f.layout == Layout::Bayer ? 1 : 3;
}

// An 8-bit level widened to the format's significant bits, its top bits repeated below, so
// that level 255 is full scale.
uint32_t widen(uint32_t level, uint32_t bits) {
    return bits <= 8 ? level : (level << (bits - 8)) | (level >> (16 - bits));
}

unsigned char* put(unsigned char* p, uint32_t value, uint32_t sampleBytes) {
    *p++ = static_cast<unsigned char>(value);
    if (sampleBytes == 2)
        *p++ = static_cast<unsigned char>(value >> 8);
    return p;
}

}  // namespace

bool isSimulatedPixelType(uint32_t pixelType) {
    return find(pixelType) != nullptr;
}

uint32_t bytesPerPixel(uint32_t pixelType) {
    const Format& f = formatOf(pixelType);
    return samplesPerPixel(f) * f.sampleBytes + (f.padded ? 1 : 0);
}

// A diagonal gradient per channel (red, green, blue), each channel offset so colour frames are
// not grey, moved along the diagonal by the slot so consecutive frames differ. Mono carries the
// red channel's level; Bayer the level of the pixel's mosaic colour.
void renderPattern(unsigned char* data, uint32_t width, uint32_t height, uint32_t pixelType,
                   uint32_t slot) {
    const Format& f = formatOf(pixelType);
    const uint32_t shift = slot * 16;
    unsigned char* p = data;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            auto level = [&](uint32_t channel) {
                return widen((x + y + shift + channel * 85) & 0xFFu, f.bits);
            };
            switch (f.layout) {
                case Layout::Mono:
                    p = put(p, level(0), f.sampleBytes);
                    break;
                case Layout::Bayer:  // R G on even rows, G B on odd rows
                    p = put(p, level((y & 1) + (x & 1)), f.sampleBytes);
                    break;
                case Layout::Rgb:
                case Layout::Bgr:
                    for (uint32_t i = 0; i < 3; ++i) {
                        p = put(p, level(f.layout == Layout::Rgb ? i : 2 - i), f.sampleBytes);
                    }
                    if (f.padded)
                        *p++ = 0xFF;
                    break;
            }
        }
    }
}

namespace {

// Pixel first + i of row 0 (i < 32) has every sample at full scale when bit 31 - i of the value
// is set, and every byte zero otherwise, so the value survives any conversion that keeps black
// and white apart. Full scale is 0xFF for 8 bits and 2^bits - 1 in a 16-bit container (0x0FFF
// for Mono12): the first byte of a set pixel is 0xFF in every format. A row too short for all
// 32 pixels carries the bits that fit.
void stampWord(unsigned char* data, uint32_t width, uint32_t pixelType, uint32_t first,
               uint32_t value) {
    const Format& f = formatOf(pixelType);
    const uint32_t bpp = bytesPerPixel(pixelType);
    const uint32_t full = (1u << f.bits) - 1;
    for (uint32_t i = 0; i < 32 && first + i < width; ++i) {
        unsigned char* p = data + (first + i) * bpp;
        if (!((value >> (31 - i)) & 1u)) {
            std::memset(p, 0x00, bpp);
            continue;
        }
        for (uint32_t s = 0; s < samplesPerPixel(f); ++s) p = put(p, full, f.sampleBytes);
        if (f.padded)
            *p = 0xFF;
    }
}

}  // namespace

void stampFrameNumber(unsigned char* data, uint32_t width, uint32_t pixelType,
                      uint32_t frameNumber) {
    stampWord(data, width, pixelType, 0, frameNumber);
}

void stampTriggerNumber(unsigned char* data, uint32_t width, uint32_t pixelType,
                        uint32_t triggerNumber) {
    stampWord(data, width, pixelType, 32, triggerNumber);
}

}  // namespace mvsim::sim
