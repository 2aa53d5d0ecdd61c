#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "FrameMailbox.h"
#include "contract/CameraSettings.h"
#include "host/HostCamera.h"
#include "host/TriggerMode.h"

namespace lxcam {
class CameraModule;
}

namespace lxview {

using lxcam::TriggerMode;

// One opened camera, driven in the host's order. The settings record and the mailbox outlive
// the camera object; closing stops grabbing before the object goes, so that no frame arrives
// after close() returns.
class ViewerCamera {
public:
    // Creates the camera object and opens key; null with the reason in *error when refused.
    // family goes into the settings record, as the host's camera type.
    static std::unique_ptr<ViewerCamera> open(const lxcam::CameraModule& module, int family,
                                              const QString& key, QString* error);
    ~ViewerCamera();

    bool start(TriggerMode mode) { return m_camera->start(mode); }
    void stop() { m_camera->stop(); }
    void snap() { m_camera->snap(); }
    bool setProperty(CameraPropertyId id, std::int32_t value) {
        return m_camera->setProperty(id, value);
    }

    bool grabbing() const { return m_camera->grabbing(); }
    FrameMailbox& mailbox() { return *m_mailbox; }
    const QString& key() const { return m_settings.strCameraKey; }
    TriggerMode mode() const { return m_camera->mode(); }

    ViewerCamera(const ViewerCamera&) = delete;
    ViewerCamera& operator=(const ViewerCamera&) = delete;

private:
    explicit ViewerCamera(int family);

    CameraSettings m_settings;
    std::unique_ptr<FrameMailbox> m_mailbox;
    // Declared last, so gone (stopped, closed, deleted) before the settings and the mailbox.
    std::unique_ptr<lxcam::HostCamera> m_camera;
};

// The keys the module's camera object lists; none, with the reason in *error when given, if the
// module made no camera object.
QStringList enumerateCameras(const lxcam::CameraModule& module, int family,
                             QString* error = nullptr);

}  // namespace lxview
