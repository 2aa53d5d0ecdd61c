// Camera properties: exposure time, white-balance ratios and gain.

#include <cstring>

#include "CCameraHik.h"
#include "HikLog.h"
#include "contract/CameraSettings.h"

namespace {

constexpr const char* kSet = "CCameraHik::ISetProperty";

// The SDK takes exposure and gain as single-precision numbers; the nearest one is the value
// that is range-checked and sent, while log lines show the integer.
float toSdkFloat(std::int32_t nValue) {
    return static_cast<float>(nValue);
}

// A value is refused only when it lies strictly outside the range; a bound that is not a
// number refuses nothing.
bool outsideRange(const MvFloatValue& range, float value) {
    return range.fMin > value || value > range.fMax;
}

// The log texts of one ranged property (exposure time or gain).
struct RangedProperty {
    int(MV_SDK_CALL* getRange)(void*, MvFloatValue*);
    int(MV_SDK_CALL* set)(void*, float);
    const char* rangeFailed;
    const char* invalidValue;  // %1: the requested integer
    const char* setFailed;
    const char* setDone;  // %1: the requested integer
};

const RangedProperty kExposure{
    MV_CC_GetExposureTime,       MV_CC_SetExposureTime,
    "Failed to GetExposureTime", "Invalid exposure time value:%1.",
    "Failed to SetExposureTime", "Set exposure time value:%1 successfully."};
const RangedProperty kGain{MV_CC_GetGain,       MV_CC_SetGain,
                           "Failed to GetGain", "Invalid gain value:%1.",
                           "Failed to SetGain", "Set gain value:%1 successfully."};

// Automatic exposure goes off first; its failure is logged and the value is still set. What
// succeeded stays in the camera when a later step fails.
bool setRanged(void* hDevice, const RangedProperty& property, std::int32_t nValue) {
    if (MV_CC_SetExposureAutoMode(hDevice, 0) != MV_OK) {
        hik::warning() << "Failed to SetExposureAutoMode"
                       << " - " << kSet;
    }
    MvFloatValue range;
    std::memset(&range, 0, sizeof(range));
    if (property.getRange(hDevice, &range) != MV_OK) {
        hik::warning() << property.rangeFailed << " - " << kSet;
        return false;
    }
    const float value = toSdkFloat(nValue);
    if (outsideRange(range, value)) {
        hik::warning() << QString(property.invalidValue).arg(nValue) << " - " << kSet;
        return false;
    }
    if (property.set(hDevice, value) != MV_OK) {
        hik::warning() << property.setFailed << " - " << kSet;
        return false;
    }
    hik::debug() << QString(property.setDone).arg(nValue) << " - " << kSet;
    return true;
}

// Automatic white balance goes off first, and its failure ends the request. The ratio is the
// same 32 bits, taken as unsigned.
bool setBalanceRatio(void* hDevice, int(MV_SDK_CALL* setRatio)(void*, unsigned int),
                     std::int32_t nValue) {
    if (MV_CC_SetBalanceWhiteAuto(hDevice, 0) != MV_OK) {
        hik::warning() << "Failed to SetBalanceWhiteAuto to OFF"
                       << " - " << kSet;
        return false;
    }
    const auto ratio = static_cast<std::uint32_t>(nValue);
    if (setRatio(hDevice, ratio) != MV_OK) {
        hik::warning() << "Failed to SetBalanceRatio to " << ratio << " - " << kSet;
        return false;
    }
    hik::debug() << "Successfully SetBalanceRatio to " << ratio << " - " << kSet;
    return true;
}

}  // namespace

// False when pProperty is null or a handled property was not set; true when it was set, and for
// ids this camera does not handle. With no camera open the SDK refuses the null handle.
bool CCameraHik::ISetProperty(CameraProperty* pProperty) {
    if (!pProperty)
        return false;
    switch (pProperty->nPropertyId) {
        case PropExposureTime:
            return setRanged(m_hDevice, kExposure, pProperty->nValue);
        case PropGain:
            return setRanged(m_hDevice, kGain, pProperty->nValue);
        case PropBalanceRatioRed:
            return setBalanceRatio(m_hDevice, MV_CC_SetBalanceRatioRed, pProperty->nValue);
        case PropBalanceRatioGreen:
            return setBalanceRatio(m_hDevice, MV_CC_SetBalanceRatioGreen, pProperty->nValue);
        case PropBalanceRatioBlue:
            return setBalanceRatio(m_hDevice, MV_CC_SetBalanceRatioBlue, pProperty->nValue);
        default:
            return true;
    }
}

// Pushes the settings' exposure time and gain without range checks; results are not examined
// and a refused exposure does not keep the gain from being sent.
void CCameraHik::IApplySettings() {
    if (!m_hDevice)
        return;
    if (!m_pSettings)
        return;
    MV_CC_SetExposureTime(m_hDevice, toSdkFloat(m_pSettings->nExposureTime));
    MV_CC_SetGain(m_hDevice, toSdkFloat(m_pSettings->nGain));
}
