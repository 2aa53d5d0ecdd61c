#include "CameraList.h"

#include "HostCamera.h"
#include "contract/ICameraCallback.h"
#include "contract/ICameraObject.h"

namespace lxcam {

namespace {

// An object that only lists is never opened, so its callback is never called.
class NoFrames final : public ICameraCallback {
public:
    void OnImageReady(ICameraObject*) override {}
};

}  // namespace

std::optional<QStringList> listCameraKeys(const CameraModule& module, CameraSettings settings) {
    NoFrames callback;
    HostCamera camera(module, &settings, &callback);
    if (camera.get() == nullptr)
        return std::nullopt;
    return camera->IEnumCameras();
}

}  // namespace lxcam
