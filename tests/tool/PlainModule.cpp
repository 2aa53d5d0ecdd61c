// A camera module of two cameras on an SDK without the stand-in's control functions, as the
// maker's SDK is: each software trigger while grabbing delivers one black 64 x 2 Mono8 frame,
// synchronously (fields first, then the callback). Its pixels 32 .. 63 of row 0 are all 0x00,
// which would read as the trigger stamp 0 if anything read stamps from such a camera.

#include <cstring>

#include "CameraSettings.h"
#include "ICameraCallback.h"
#include "ICameraObject.h"

namespace {

class PlainCamera final : public ICameraObject {
public:
    using ICameraObject::ICameraObject;

    QStringList IEnumCameras() override {
        return {QStringLiteral("Plain black-0001"), QStringLiteral("Plain black-0002")};
    }
    std::int32_t IOpenCamera() override {
        m_bOpened = true;
        m_nFrameCount = 0;
        return 1;
    }
    void ICloseCamera() override { m_bOpened = m_bGrabbing = false; }
    std::int32_t IStartCamera() override {
        m_bGrabbing = m_bOpened;
        return m_bGrabbing ? 1 : 0;
    }
    void IStopCamera() override { m_bGrabbing = false; }
    void ISnapCamera() override {
        if (!m_bGrabbing)
            return;
        ++m_nFrameCount;
        std::memset(m_pixels, 0, sizeof m_pixels);
        m_pImageData = m_pixels;
        m_nWidth = 64;
        m_nHeight = 2;
        m_ePixelFormat = GRAY8;
        m_nBitsPerPixel = 8;
        m_pCallback->OnImageReady(this);
    }

private:
    unsigned char m_pixels[64 * 2] = {};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ICameraObject* Camera_Create(
    CameraSettings* pSettings, ICameraCallback* pCallback) {
    return new PlainCamera(pSettings, pCallback);
}

extern "C" __attribute__((visibility("default"))) void Camera_Delete(ICameraObject* pCamera) {
    delete pCamera;
}
