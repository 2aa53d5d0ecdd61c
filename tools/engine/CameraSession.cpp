#include "CameraSession.h"

namespace lxcam {

namespace {

// Filled before the camera object is made: Camera_Create may read it at once.
CameraSettings settingsRecord(const SessionSettings& s) {
    CameraSettings settings;
    settings.eCameraType = static_cast<CameraType>(s.family);
    settings.strCameraName = s.hostName;
    settings.nTimeoutMs = s.timeoutMs;
    return settings;
}

}  // namespace

CameraSession::CameraSession(const CameraModule& module, const SessionSettings& settings,
                             FrameSignal* signal)
    : m_settings(settingsRecord(settings)),
      m_timing(settings.frameLimit),
      m_intake(FrameIntake::Config{settings.frameLimit}, signal),
      m_camera(module, &m_settings, &m_intake) {
    m_intake.add(m_timing);
}

void CameraSession::bind(const QString& key) {
    m_key = key;
    m_settings.strCameraKey = key;
}

}  // namespace lxcam
