// Frame delivery: the SDK's frame call publishes the frame in the object's fields and tells
// the host at once, on the SDK's thread, with the SDK's own buffer.

#include <QDateTime>
#include <QLoggingCategory>

#include "CCameraHik.h"
#include "HikFrameLine.h"
#include "contract/ICameraCallback.h"

namespace {

// Qt drops a warning of a disabled category only after it has been formatted, and the frame
// line is written for every frame; skip the formatting when no handler would see the line.
// Fatal warnings abort even for a disabled category, so with them the line is always written.
bool frameLineWanted() {
    static const bool fatalWarnings = !qEnvironmentVariableIsEmpty("QT_FATAL_WARNINGS");
    const QLoggingCategory* category = QLoggingCategory::defaultCategory();
    return fatalWarnings || !category || category->isWarningEnabled();
}

}  // namespace

// Registered with the SDK by IOpenCamera, with the camera object as pUser. A call missing any
// of its three pointers is dropped without a trace.
void MV_SDK_CALL CCameraHik::ImageCallback(unsigned char* pData, MvFrameOutInfo* pFrameInfo,
                                           void* pUser) {
    if (!pUser)
        return;
    if (!pData)
        return;
    if (!pFrameInfo)
        return;
    static_cast<CCameraHik*>(pUser)->HandleImage(pData, pFrameInfo);
}

// The fields are plain stores: inside OnImageReady the host sees the frame being announced.
// The buffer is the SDK's; it is lent to the host for the duration of OnImageReady only.
void CCameraHik::HandleImage(unsigned char* pData, MvFrameOutInfo* pFrameInfo) {
    if (frameLineWanted()) {
        hik::writeFrameLine(QDateTime::currentMSecsSinceEpoch());
    }
    if (!pData || !pFrameInfo)
        return;

    ++m_nFrameCount;
    m_pImageData = pData;
    m_nWidth = pFrameInfo->nWidth;
    m_nHeight = pFrameInfo->nHeight;
    MapPixelType(pFrameInfo->enPixelType);
    // A camera object created without a callback object still publishes its frames.
    if (m_pFrameCallback)
        m_pFrameCallback->OnImageReady(this);
}

namespace {

// The GigE Vision coding: highest byte 0x01 monochrome (Bayer included) or 0x02 colour, next
// byte the bits per pixel. A row matches a code when (code & mask) == match; the first match
// wins. A row with bits -1 announces the bit count the code carries. Each row says in a word
// why the code gets its own announcement.
struct PixelTypeRow {
    std::uint32_t mask;
    std::uint32_t match;
    PixelFormat format;
    std::int32_t bits;
};

constexpr std::uint32_t kWhole = 0xFFFFFFFFu;
constexpr std::uint32_t kCodingAndBits = 0xFFFF0000u;
constexpr std::uint32_t kCodingAndBitsBelow8 = 0xFFF80000u;

constexpr PixelTypeRow kPixelTypes[] = {
    {kWhole, MV_PIXEL_RGBA8_PACKED, RGB32, 32},     // padded
    {kWhole, MV_PIXEL_RGB8_PACKED, RGB24, 24},      // packed
    {kWhole, MV_PIXEL_BGRA8_PACKED, BGR32, 32},     // reversed
    {kWhole, MV_PIXEL_BGR8_PACKED, BGR24, 24},      // reversed
    {kWhole, MV_PIXEL_RGB16_PACKED, RGB48, 48},     // wide
    {kCodingAndBits, 0x01100000u, GRAY16, 16},      // container
    {kCodingAndBitsBelow8, 0x01000000u, None, -1},  // undersized
    {kCodingAndBitsBelow8, 0x02000000u, None, -1},  // undersized
};

}  // namespace

// Codes without a row, Mono8 among them, are announced as 8-bit grey. A host sizes its reads
// from the format and the bits per pixel, so a code whose buffer holds less than one byte per
// pixel is never announced with 8 bits: its format is None and its bits those of the code.
void CCameraHik::MapPixelType(std::uint32_t nPixelType) {
    for (const PixelTypeRow& row : kPixelTypes) {
        if ((nPixelType & row.mask) == row.match) {
            m_ePixelFormat = row.format;
            m_nBitsPerPixel =
                row.bits >= 0 ? row.bits : static_cast<std::int32_t>((nPixelType >> 16) & 0xFFu);
            return;
        }
    }
    m_ePixelFormat = GRAY8;
    m_nBitsPerPixel = 8;
}
