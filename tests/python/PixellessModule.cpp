// A camera module whose one camera announces GRAY8 frames of 8 x 4 without pixels (a null
// buffer), which no copy can be made of: each software trigger while grabbing delivers one
// such frame, synchronously.

#include "CameraSettings.h"
#include "ICameraCallback.h"
#include "ICameraObject.h"

namespace {

class PixellessCamera final : public ICameraObject {
public:
    using ICameraObject::ICameraObject;

    QStringList IEnumCameras() override { return {QStringLiteral("Pixelless gray8-0001")}; }
    std::int32_t IOpenCamera() override {
        m_bOpened = true;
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
        m_pImageData = nullptr;
        m_nWidth = 8;
        m_nHeight = 4;
        m_ePixelFormat = GRAY8;
        m_nBitsPerPixel = 8;
        m_pCallback->OnImageReady(this);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ICameraObject* Camera_Create(
    CameraSettings* pSettings, ICameraCallback* pCallback) {
    return new PixellessCamera(pSettings, pCallback);
}

extern "C" __attribute__((visibility("default"))) void Camera_Delete(ICameraObject* pCamera) {
    delete pCamera;
}
