#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "FrameIntake.h"
#include "FrameTiming.h"
#include "contract/CameraSettings.h"
#include "host/HostCamera.h"

namespace lxcam {

class CameraModule;

// What a host names for each camera object it makes.
struct SessionSettings {
    std::int32_t family = 140;  // the settings' eCameraType
    QString hostName;           // the settings' strCameraName
    std::int32_t timeoutMs = 3000;
    std::int64_t frameLimit = 0;  // frames each camera's intake accepts; 0 = no limit
};

// One camera of a grab: its settings record, its frame intake with the parts that take its
// frames (its timing always, the others as the host composes them), and its camera object.
// The record, the intake and the consumers outlive the camera object: a host's duty.
class CameraSession {
public:
    CameraSession(const CameraModule& module, const SessionSettings& settings,
                  FrameSignal* signal = nullptr);

    // Null when the module made no camera object; every call on it needs one.
    HostCamera& camera() { return m_camera; }
    // Binds the session to the camera with that key (before the camera opens).
    void bind(const QString& key);
    const QString& key() const { return m_key; }

    // Before the camera starts: a part that takes each frame after those composed before it.
    template <typename Consumer, typename... Args>
    Consumer& compose(Args&&... args) {
        auto consumer = std::make_unique<Consumer>(std::forward<Args>(args)...);
        Consumer& part = *consumer;
        m_intake.add(part);
        m_consumers.push_back(std::move(consumer));
        return part;
    }

    FrameIntake& intake() { return m_intake; }
    const FrameIntake& intake() const { return m_intake; }
    const FrameTiming& timing() const { return m_timing; }

    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

private:
    CameraSettings m_settings;
    FrameTiming m_timing;
    std::vector<std::unique_ptr<FrameConsumer>> m_consumers;
    FrameIntake m_intake;
    QString m_key;
    HostCamera m_camera;  // last: released before everything it calls
};

}  // namespace lxcam
