// A camera module whose Camera_Create answers null, as a module does that cannot make its camera
// object (out of memory, an SDK that would not start). The host must not call into nothing.

#include "CameraSettings.h"
#include "ICameraObject.h"

extern "C" __attribute__((visibility("default"))) ICameraObject* Camera_Create(CameraSettings*,
                                                                               ICameraCallback*) {
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) void Camera_Delete(ICameraObject* pCamera) {
    delete pCamera;
}
