#pragma once

#include <cstdint>

class ICameraObject;

// The host's notification object. Its table of virtual functions holds two operations, in this
// order, then its destructor; a camera module calls only the second operation.
class ICameraCallback {
public:
    // Reserved for host-defined camera events; lxCam_140 never calls it.
    virtual void OnCameraEvent(ICameraObject* pCamera, std::int32_t nEvent);
    // Called once per delivered frame, on the thread that delivered it, after the frame fields
    // of pCamera hold that frame. The pixel buffer is only lent for the duration of the call.
    virtual void OnImageReady(ICameraObject* pCamera) = 0;

    // Declared after the two operations so that they keep the first two slots on every ABI.
    // Modules never delete the host's callback object.
    virtual ~ICameraCallback() = default;
};

inline void ICameraCallback::OnCameraEvent(ICameraObject*, std::int32_t) {}
