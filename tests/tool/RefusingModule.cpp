// A camera module whose two cameras refuse: one to open, the other to start. The tool must
// tell these apart by exit code.

#include "CameraSettings.h"
#include "ICameraObject.h"

namespace {

class RefusingCamera final : public ICameraObject {
public:
    using ICameraObject::ICameraObject;

    QStringList IEnumCameras() override {
        return {QStringLiteral("Refusing open-0001"), QStringLiteral("Refusing start-0002")};
    }
    std::int32_t IOpenCamera() override {
        if (m_pSettings->strCameraKey.contains(QLatin1String("open")))
            return 0;
        m_bOpened = true;
        return 1;
    }
    void ICloseCamera() override { m_bOpened = m_bGrabbing = false; }
    std::int32_t IStartCamera() override { return 0; }
    void IStopCamera() override { m_bGrabbing = false; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ICameraObject* Camera_Create(
    CameraSettings* pSettings, ICameraCallback* pCallback) {
    return new RefusingCamera(pSettings, pCallback);
}

extern "C" __attribute__((visibility("default"))) void Camera_Delete(ICameraObject* pCamera) {
    delete pCamera;
}
