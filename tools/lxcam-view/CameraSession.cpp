#include "CameraSession.h"

#include "CameraModule.h"
#include "ICameraObject.h"

namespace lxview {

namespace {

CameraSettings hostSettings(int family) {
    CameraSettings settings;
    settings.eCameraType = static_cast<CameraType>(family);
    settings.strCameraName = QStringLiteral("lxcam-view");
    return settings;
}

// Lists without keeping a camera object: the callback is never called for an object that is
// not opened.
class NoFrames final : public ICameraCallback {
public:
    void OnImageReady(ICameraObject*) override {}
};

}  // namespace

QStringList enumerateCameras(const lxcam::CameraModule& module, int family, QString* error) {
    CameraSettings settings = hostSettings(family);
    NoFrames callback;
    ICameraObject* camera = module.create(&settings, &callback);
    if (camera == nullptr) {
        if (error != nullptr)
            *error = QStringLiteral("The module created no camera object.");
        return {};
    }
    const QStringList keys = camera->IEnumCameras();
    module.destroy(camera);
    return keys;
}

CameraSession::CameraSession(const lxcam::CameraModule& module, int family)
    : m_module(module),
      m_settings(hostSettings(family)),
      m_mailbox(std::make_unique<FrameMailbox>()) {}

std::unique_ptr<CameraSession> CameraSession::open(const lxcam::CameraModule& module, int family,
                                                   const QString& key, QString* error) {
    std::unique_ptr<CameraSession> session(new CameraSession(module, family));
    session->m_settings.strCameraKey = key;
    session->m_camera = module.create(&session->m_settings, session->m_mailbox.get());
    if (session->m_camera == nullptr) {
        *error = QStringLiteral("The module created no camera object.");
        return nullptr;
    }
    if (session->m_camera->IOpenCamera() != 1) {
        *error = QStringLiteral("The camera %1 refused to open.").arg(key);
        return nullptr;  // the destructor hands the object back
    }
    return session;
}

// Stop, close, then give the object back: no callback runs after that. The settings record
// and the mailbox, members of the session, outlive the object as a host's must.
CameraSession::~CameraSession() {
    if (m_camera != nullptr) {
        m_camera->IStopCamera();
        m_camera->ICloseCamera();
        m_module.destroy(m_camera);
    }
}

// Software mode: IStartCamera sets no trigger feature for it, so one snap before the start
// switches the camera to the software trigger (that trigger, fired while not grabbing, is
// ignored) and no free-running frame slips in.
bool CameraSession::start(TriggerMode mode) {
    if (m_camera->m_bGrabbing)
        m_camera->IStopCamera();
    m_mode = mode;
    switch (mode) {
        case TriggerMode::FreeRun:
            m_camera->m_eGrabMode = GrabModeFreeRun;
            break;
        case TriggerMode::Hardware:
            m_camera->m_eGrabMode = GrabModeHardwareTrigger;
            break;
        case TriggerMode::Software:
            m_camera->m_eGrabMode = GrabModeSoftwareTrigger;
            m_camera->ISnapCamera();
            break;
    }
    return m_camera->IStartCamera() == 1;
}

void CameraSession::stop() {
    m_camera->IStopCamera();
}

void CameraSession::snap() {
    m_camera->ISnapCamera();
}

bool CameraSession::setProperty(CameraPropertyId id, std::int32_t value) {
    CameraProperty property{id, value};
    return m_camera->ISetProperty(&property);
}

bool CameraSession::grabbing() const {
    return m_camera->m_bGrabbing;
}

}  // namespace lxview
