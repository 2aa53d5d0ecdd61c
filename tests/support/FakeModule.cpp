// The small camera modules of the tool and Python tests, one a build of this file, each the
// failure or the frame the simulated cameras cannot show from outside the process. Which one
// is chosen by a compile definition:
// - LXTEST_MODULE_REFUSING: two cameras, one refuses to open, the other to start (the tool
//   tells these apart by exit code).
// - LXTEST_MODULE_UNFORMATTED: one camera whose frames are announced as None with 4 bits per
//   pixel, as the Hikvision module announces Mono4p; 8 x 4.
// - LXTEST_MODULE_PLAIN: two cameras on an SDK without the stand-in's control functions, as
//   the maker's SDK is; black 64 x 2 Mono8 frames, whose pixels 32 .. 63 of row 0 are all 0x00
//   and would read as the trigger stamp 0 if anything read stamps from such a camera.
// - LXTEST_MODULE_PIXELLESS: one camera whose GRAY8 8 x 4 frames have no pixels (a null
//   buffer), which no copy can be made of.
// - LXTEST_MODULE_NULL: Camera_Create answers null, as a module does that cannot make its
//   camera object (out of memory, an SDK that would not start); the host must not call into
//   nothing.
// - LXTEST_MODULE_NO_EXPORTS: a shared library in a plug-in folder that is no camera module:
//   it lacks both exports.
// Every camera that starts delivers one frame for each software trigger while grabbing,
// synchronously, the way the module publishes frames (fields first, then the callback).

#include "FakeCameraObject.h"

#if defined(LXTEST_MODULE_NO_EXPORTS)

extern "C" __attribute__((visibility("default"))) int lxcam_not_a_camera_module() {
    return 0;
}

#else

namespace {

ICameraObject* makeCamera(CameraSettings* pSettings, ICameraCallback* pCallback) {
#if defined(LXTEST_MODULE_NULL)
    (void)pSettings;
    (void)pCallback;
    return nullptr;
#else
    auto* camera = new lxtest::FakeCameraObject(pSettings, pCallback);
#if defined(LXTEST_MODULE_REFUSING)
    camera->setKeys({QStringLiteral("Refusing open-0001"), QStringLiteral("Refusing start-0002")});
    camera->refuseOpenFor(QStringLiteral("open"));
    camera->setStartAnswer(0);
#elif defined(LXTEST_MODULE_UNFORMATTED)
    camera->setKeys({QStringLiteral("Packed mono4p-0001")});
    camera->frame(8, 4, None, 4);
#elif defined(LXTEST_MODULE_PLAIN)
    camera->setKeys({QStringLiteral("Plain black-0001"), QStringLiteral("Plain black-0002")});
    camera->frame(64, 2, GRAY8, 8);
#elif defined(LXTEST_MODULE_PIXELLESS)
    camera->setKeys({QStringLiteral("Pixelless gray8-0001")});
    camera->announce(nullptr, 8, 4, GRAY8, 8);
#else
#error "which module: define one of the LXTEST_MODULE_ names"
#endif
    return camera;
#endif
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ICameraObject* Camera_Create(
    CameraSettings* pSettings, ICameraCallback* pCallback) {
    return makeCamera(pSettings, pCallback);
}

extern "C" __attribute__((visibility("default"))) void Camera_Delete(ICameraObject* pCamera) {
    delete pCamera;
}

#endif
