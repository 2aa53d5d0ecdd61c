#include "ViewerCamera.h"

#include "contract/ICameraObject.h"
#include "host/CameraList.h"
#include "host/CameraModule.h"

namespace lxview {

namespace {

CameraSettings hostSettings(int family) {
    CameraSettings settings;
    settings.eCameraType = static_cast<CameraType>(family);
    settings.strCameraName = QStringLiteral("lxcam-view");
    return settings;
}

}  // namespace

QStringList enumerateCameras(const lxcam::CameraModule& module, int family, QString* error) {
    const std::optional<QStringList> keys = lxcam::listCameraKeys(module, hostSettings(family));
    if (!keys && error != nullptr)
        *error = QStringLiteral("The module created no camera object.");
    return keys.value_or(QStringList());
}

ViewerCamera::ViewerCamera(int family)
    : m_settings(hostSettings(family)), m_mailbox(std::make_unique<FrameMailbox>()) {}

std::unique_ptr<ViewerCamera> ViewerCamera::open(const lxcam::CameraModule& module, int family,
                                                 const QString& key, QString* error) {
    std::unique_ptr<ViewerCamera> session(new ViewerCamera(family));
    session->m_settings.strCameraKey = key;
    session->m_camera =
        std::make_unique<lxcam::HostCamera>(module, &session->m_settings, session->m_mailbox.get());
    if (session->m_camera->get() == nullptr) {
        *error = QStringLiteral("The module created no camera object.");
        return nullptr;
    }
    if (!session->m_camera->open()) {
        *error = QStringLiteral("The camera %1 refused to open.").arg(key);
        return nullptr;  // the camera's destructor hands the object back
    }
    return session;
}

// The camera member stops, closes and gives the object back before the settings record and
// the mailbox go, as a host's must outlive it.
ViewerCamera::~ViewerCamera() = default;

}  // namespace lxview
