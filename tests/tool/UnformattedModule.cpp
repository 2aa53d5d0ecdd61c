// A camera module whose one camera announces its frames as None with 4 bits per pixel, as the
// Hikvision module does for Mono4p: each software trigger while grabbing delivers one frame,
// synchronously, the way the module publishes frames (fields first, then the callback).

#include "CameraSettings.h"
#include "ICameraCallback.h"
#include "ICameraObject.h"

namespace {

class UnformattedCamera final : public ICameraObject {
public:
    using ICameraObject::ICameraObject;

    QStringList IEnumCameras() override { return {QStringLiteral("Packed mono4p-0001")}; }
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
        m_pImageData = m_pixels;
        m_nWidth = 8;
        m_nHeight = 4;
        m_ePixelFormat = None;
        m_nBitsPerPixel = 4;
        m_pCallback->OnImageReady(this);
    }

private:
    unsigned char m_pixels[8 * 4 / 2] = {};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ICameraObject* Camera_Create(
    CameraSettings* pSettings, ICameraCallback* pCallback) {
    return new UnformattedCamera(pSettings, pCallback);
}

extern "C" __attribute__((visibility("default"))) void Camera_Delete(ICameraObject* pCamera) {
    delete pCamera;
}
