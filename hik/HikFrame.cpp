// Frame delivery: the SDK's frame call publishes the frame in the object's fields and tells
// the host at once, on the SDK's thread, with the SDK's own buffer.

#include <QDateTime>
#include <QLoggingCategory>

#include "CCameraHik.h"
#include "HikLog.h"
#include "ICameraCallback.h"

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
        hik::warning() << "Hikvision Camera image get:"
                       << QString::number(QDateTime::currentMSecsSinceEpoch(), 10) << Qt::endl;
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

// Unknown pixel types are announced as 8-bit grey.
void CCameraHik::MapPixelType(std::uint32_t nPixelType) {
    switch (nPixelType) {
        case MV_PIXEL_RGBA8_PACKED:
            m_ePixelFormat = RGB32;
            m_nBitsPerPixel = 32;
            break;
        case MV_PIXEL_RGB8_PACKED:
            m_ePixelFormat = RGB24;
            m_nBitsPerPixel = 24;
            break;
        case MV_PIXEL_RGB16_PACKED:  // three 16-bit channels
            m_ePixelFormat = RGB48;
            m_nBitsPerPixel = 48;
            break;
        default:  // MV_PIXEL_MONO8 and everything unknown
            m_ePixelFormat = GRAY8;
            m_nBitsPerPixel = 8;
            break;
    }
}
