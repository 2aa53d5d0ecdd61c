// CCameraHik's life: construction, destruction and the module's two entry points.

#include <cstddef>

#include "CCameraHik.h"

#if defined(_WIN32)
#define LXCAM_EXPORT extern "C" __declspec(dllexport)
#else
#define LXCAM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

CCameraHik::CCameraHik(CameraSettings* pSettings, ICameraCallback* pCallback)
    : ICameraObject(pSettings, pCallback),
      m_hDevice(nullptr),
      m_pFrameCallback(pCallback),
      m_nReserved4(0),
      m_nSdkPixelType(0) {}

// Closing here is what makes Camera_Delete safe while frames arrive: grabbing stops and the
// handle is destroyed, after which the SDK calls ImageCallback no more.
CCameraHik::~CCameraHik() {
    CCameraHik::ICloseCamera();
}

void CCameraHik::HikOperation13() {}
void CCameraHik::HikOperation14() {}

// Never returns null; an out-of-memory exception of the allocation passes to the host.
LXCAM_EXPORT ICameraObject* Camera_Create(CameraSettings* pSettings, ICameraCallback* pCallback) {
    return new CCameraHik(pSettings, pCallback);
}

LXCAM_EXPORT void Camera_Delete(ICameraObject* pCamera) {
    delete pCamera;
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
namespace {
constexpr std::size_t kBase = sizeof(ICameraObject);
constexpr bool k64 = sizeof(void*) == 8;
static_assert(offsetof(CCameraHik, m_hDevice) == kBase);
static_assert(offsetof(CCameraHik, m_pFrameCallback) == kBase + sizeof(void*));
static_assert(offsetof(CCameraHik, m_nReserved4) == (k64 ? 96 : 72));
static_assert(offsetof(CCameraHik, m_nSdkPixelType) == (k64 ? 104 : 80));
}  // namespace
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
