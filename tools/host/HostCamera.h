#pragma once

#include <cstdint>

#include "TriggerMode.h"
#include "contract/CameraVocabulary.h"

class ICameraCallback;
class ICameraObject;
struct CameraSettings;

namespace lxcam {

class CameraModule;

bool startInMode(ICameraObject& camera, TriggerMode mode);

// One camera object of a module, driven in the host's order; see HostCamera.cpp.
class HostCamera {
public:
    HostCamera(const CameraModule& module, CameraSettings* settings, ICameraCallback* callback);
    ~HostCamera();

    // Null when the module made no camera object; every call below needs one.
    ICameraObject* get() const { return m_camera; }
    ICameraObject* operator->() const { return m_camera; }

    void release();
    bool open();
    bool start(TriggerMode mode);
    void stop();
    void snap();
    bool setProperty(CameraPropertyId id, std::int32_t value);
    bool grabbing() const;
    TriggerMode mode() const { return m_mode; }

    HostCamera(const HostCamera&) = delete;
    HostCamera& operator=(const HostCamera&) = delete;

private:
    const CameraModule& m_module;
    ICameraObject* m_camera;
    TriggerMode m_mode = TriggerMode::FreeRun;
};

}  // namespace lxcam
