#include "ICameraObject.h"

#include <cstddef>

#include "CameraSettings.h"

namespace {

std::int32_t bitsPerPixelOf(PixelFormat format) {
    switch (format) {
        case GRAY8:
            return 8;
        case RGB24:
            return 24;
        case RGB32:
            return 32;
        case GRAY16:
            return 16;
        default:
            return 0;  // includes RGB48, BGR24 and BGR32, which the preset table does not know
    }
}

}  // namespace

// The settings pointer is read once, for the bit-depth preset. A null record is tolerated (the
// preset is then 0) so that a module can refuse to open instead of crashing in construction.
ICameraObject::ICameraObject(CameraSettings* pSettings, ICameraCallback* pCallback)
    : m_pSettings(pSettings),
      m_bOpened(false),
      m_bGrabbing(false),
      m_nWidth(0),
      m_nHeight(0),
      m_nReserved1(0),
      m_nBitsPerPixel(pSettings ? bitsPerPixelOf(pSettings->ePixelFormat) : 0),
      m_ePixelFormat(None),
      m_nReserved2(0),
      m_nFrameCount(0),
      m_nReserved3(0),
      m_eAppliedGrabMode(GrabModeNone),
      m_eGrabMode(GrabModeHardwareTrigger),
      m_pImageData(nullptr),
      m_pCallback(pCallback) {}

ICameraObject::~ICameraObject() = default;

QStringList ICameraObject::IEnumCameras() {
    return {};
}
void ICameraObject::IApplySettings() {}
bool ICameraObject::IOperation7() {
    return false;
}
bool ICameraObject::IOperation8() {
    return false;
}
void ICameraObject::ISnapCamera() {}
std::int32_t ICameraObject::IOperation10() {
    return 0;
}
bool ICameraObject::ISetProperty(CameraProperty*) {
    return false;
}
bool ICameraObject::IOperation12() {
    return false;
}

// The field layout is what a separately built host reads; pin it for both pointer widths.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
namespace {
constexpr std::size_t P = sizeof(void*);
static_assert(P == 4 || P == 8, "32-bit and 64-bit targets only");
static_assert(offsetof(ICameraObject, m_pSettings) == P);
static_assert(offsetof(ICameraObject, m_bOpened) == 2 * P);
static_assert(offsetof(ICameraObject, m_bGrabbing) == 2 * P + 1);
static_assert(offsetof(ICameraObject, m_nWidth) == 2 * P + 4);
static_assert(offsetof(ICameraObject, m_nHeight) == 2 * P + 8);
static_assert(offsetof(ICameraObject, m_nReserved1) == 2 * P + 12);
static_assert(offsetof(ICameraObject, m_nBitsPerPixel) == 2 * P + 16);
static_assert(offsetof(ICameraObject, m_ePixelFormat) == 2 * P + 20);
static_assert(offsetof(ICameraObject, m_nReserved2) == 2 * P + 24);
static_assert(offsetof(ICameraObject, m_nFrameCount) == 2 * P + 28);
static_assert(offsetof(ICameraObject, m_nReserved3) == 2 * P + 32);
static_assert(offsetof(ICameraObject, m_eAppliedGrabMode) == 2 * P + 36);
static_assert(offsetof(ICameraObject, m_eGrabMode) == 2 * P + 40);
static_assert(offsetof(ICameraObject, m_pImageData) == (P == 8 ? 64 : 52));
static_assert(offsetof(ICameraObject, m_pCallback) == (P == 8 ? 72 : 56));
static_assert(sizeof(ICameraObject) == (P == 8 ? 80 : 60));
static_assert(sizeof(PixelFormat) == 4 && sizeof(GrabMode) == 4 && sizeof(bool) == 1);
static_assert(sizeof(CameraProperty) == 8 && offsetof(CameraProperty, nValue) == 4);
}  // namespace
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
