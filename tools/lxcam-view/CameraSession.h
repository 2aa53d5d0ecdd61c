#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "CameraSettings.h"
#include "FrameMailbox.h"

class ICameraObject;

namespace lxcam {
class CameraModule;
}

namespace lxview {

enum class TriggerMode { FreeRun, Software, Hardware };

// One opened camera, driven in the host's order. The settings record and the mailbox outlive
// the camera object; closing stops grabbing before the object goes, so that no frame arrives
// after close() returns.
class CameraSession {
public:
    // Creates the camera object and opens key; null with the reason in *error when refused.
    // family goes into the settings record, as the host's camera type.
    static std::unique_ptr<CameraSession> open(const lxcam::CameraModule& module, int family,
                                               const QString& key, QString* error);
    ~CameraSession();

    bool start(TriggerMode mode);
    void stop();
    void snap();
    bool setProperty(CameraPropertyId id, std::int32_t value);

    bool grabbing() const;
    FrameMailbox& mailbox() { return *m_mailbox; }
    const QString& key() const { return m_settings.strCameraKey; }
    TriggerMode mode() const { return m_mode; }

    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

private:
    CameraSession(const lxcam::CameraModule& module, int family);

    const lxcam::CameraModule& m_module;
    CameraSettings m_settings;
    std::unique_ptr<FrameMailbox> m_mailbox;
    ICameraObject* m_camera = nullptr;
    TriggerMode m_mode = TriggerMode::FreeRun;
};

// The keys the module's camera object lists; none, with the reason in *error when given, if the
// module made no camera object.
QStringList enumerateCameras(const lxcam::CameraModule& module, int family,
                             QString* error = nullptr);

}  // namespace lxview
