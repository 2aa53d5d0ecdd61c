// A camera module built outside the project against the installed contract: one camera that
// lists but never opens, enough for a host to load it and read its key.

#include "CameraSettings.h"
#include "ICameraObject.h"

namespace {

class OutsideCamera : public ICameraObject {
public:
    using ICameraObject::ICameraObject;
    QStringList IEnumCameras() override { return {QStringLiteral("Outside demo-0001")}; }
    std::int32_t IOpenCamera() override { return 0; }
    void ICloseCamera() override {}
    std::int32_t IStartCamera() override { return 0; }
    void IStopCamera() override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ICameraObject* Camera_Create(
    CameraSettings* settings, ICameraCallback* callback) {
    return new OutsideCamera(settings, callback);
}

extern "C" __attribute__((visibility("default"))) void Camera_Delete(ICameraObject* camera) {
    delete camera;
}
