#include "HostCamera.h"

#include "CameraModule.h"
#include "contract/ICameraObject.h"

namespace lxcam {

// Starts camera grabbing in mode and answers whether IStartCamera said 1. A camera that is
// grabbing is stopped first, so that the new mode takes effect. The mode goes into
// m_eGrabMode, which IStartCamera reads. Software mode: IStartCamera sets no trigger feature
// for it, so one ISnapCamera before the start switches the camera to the software trigger
// (that trigger, fired while not grabbing, is ignored) and no free-running frame slips in.
// Nothing is closed or undone when the start is refused.
bool startInMode(ICameraObject& camera, TriggerMode mode) {
    if (camera.m_bGrabbing)
        camera.IStopCamera();
    switch (mode) {
        case TriggerMode::FreeRun:
            camera.m_eGrabMode = GrabModeFreeRun;
            break;
        case TriggerMode::Hardware:
            camera.m_eGrabMode = GrabModeHardwareTrigger;
            break;
        case TriggerMode::Software:
            camera.m_eGrabMode = GrabModeSoftwareTrigger;
            camera.ISnapCamera();
            break;
    }
    return camera.IStartCamera() == 1;
}

// Creates the camera object through module's Camera_Create. settings and callback are the
// host's: both must outlive this wrapper, as the module keeps and calls them until the object
// is deleted. get() is null when the module made none.
HostCamera::HostCamera(const CameraModule& module, CameraSettings* settings,
                       ICameraCallback* callback)
    : m_module(module), m_camera(module.create(settings, callback)) {}

HostCamera::~HostCamera() {
    release();
}

// Stop, close, then give the object back to Camera_Delete, whether or not it was opened or
// started: once this returns no callback runs, and get() is null. The destructor does the
// same for an object not released yet.
void HostCamera::release() {
    if (m_camera != nullptr) {
        m_camera->IStopCamera();
        m_camera->ICloseCamera();
        m_module.destroy(m_camera);
        m_camera = nullptr;
    }
}

// IOpenCamera for the key in the settings record; true when it answered 1.
bool HostCamera::open() {
    return m_camera->IOpenCamera() == 1;
}

// startInMode, remembering the mode (also when the start is refused).
bool HostCamera::start(TriggerMode mode) {
    m_mode = mode;
    return startInMode(*m_camera, mode);
}

void HostCamera::stop() {
    m_camera->IStopCamera();
}

void HostCamera::snap() {
    m_camera->ISnapCamera();
}

bool HostCamera::setProperty(CameraPropertyId id, std::int32_t value) {
    CameraProperty property{id, value};
    return m_camera->ISetProperty(&property);
}

bool HostCamera::grabbing() const {
    return m_camera->m_bGrabbing;
}

}  // namespace lxcam
