#include "PixelLayout.h"

namespace lxcam {

namespace {

constexpr bool kLittleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;

// Rows of native 16-bit samples are the frame's little-endian ones only on a little-endian
// host; Format_RGB32 (0xffRRGGBB in a native word) reads B, G, R, padding there too.
constexpr QImage::Format kGray16Rows =
    kLittleEndian ? QImage::Format_Grayscale16 : QImage::Format_Invalid;
constexpr QImage::Format kBgr32Rows = kLittleEndian ? QImage::Format_RGB32 : QImage::Format_Invalid;
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
constexpr QImage::Format kBgr24Rows = QImage::Format_BGR888;
#else
constexpr QImage::Format kBgr24Rows = QImage::Format_Invalid;
#endif

// The seven announced formats. RGB32's padding byte is no alpha: RGBX8888 ignores it.
const PixelLayout kLayouts[] = {
    {GRAY8, 8, 1, 1, {0, 0, 0}, QImage::Format_Grayscale8, QImage::Format_Grayscale8},
    {GRAY16, 16, 1, 2, {0, 0, 0}, kGray16Rows, QImage::Format_Grayscale16},
    {RGB24, 24, 3, 1, {0, 1, 2}, QImage::Format_RGB888, QImage::Format_RGB888},
    {BGR24, 24, 3, 1, {2, 1, 0}, kBgr24Rows, QImage::Format_RGB888},
    {RGB32, 32, 3, 1, {0, 1, 2}, QImage::Format_RGBX8888, QImage::Format_RGB888},
    {BGR32, 32, 3, 1, {2, 1, 0}, kBgr32Rows, QImage::Format_RGB888},
    {RGB48, 48, 3, 2, {0, 2, 4}, QImage::Format_Invalid, QImage::Format_RGBX64},
};

}  // namespace

// The layout of format; null for None and for codes that are none of the seven.
const PixelLayout* pixelLayout(PixelFormat format) {
    for (const PixelLayout& layout : kLayouts) {
        if (layout.format == format)
            return &layout;
    }
    return nullptr;
}

}  // namespace lxcam
