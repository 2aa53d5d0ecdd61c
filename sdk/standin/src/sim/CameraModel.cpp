/*
 * Builds a simulated camera from its description: the listing record is filled once at
 * construction, while the settings change through the setters. A setter checks its value before
 * storing it, so a refused one leaves the old setting in force. The range getters report the same
 * bounds that the setters check. The frame time is worked out anew on each call, so it follows the
 * exposure in force at that moment. Nothing here locks; callers must serialise access.
 */
#include "CameraModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mvsim::sim {

std::string fieldText(const char* field, size_t room) {
    // A text that fills its field has no terminating zero, so the search for one stops at the
    // field's width.
    return std::string(field, strnlen(field, room));
}

namespace {

MvDeviceInfo makeRecord(const MvSimDevice& description, uint32_t index) {
    MvDeviceInfo info;
    // The literals below are copied without their terminators; the zeroes left by this end them.
    std::memset(&info, 0, sizeof(info));
    info.nMajorVer = 1;
    info.nTLayerType = description.transport;
    info.nMacAddrHigh = 0x0000AA55u;
    // Keeps the addresses of cameras with different indexes apart: index 2 gives 0x51000002.
    info.nMacAddrLow = 0x51000000u + index;
    MvGigEInfo& g = info.SpecialInfo.stGigEInfo;
    std::memcpy(g.chManufacturerName, "Simulated", 9);
    std::memcpy(g.chDeviceVersion, "1.0", 3);
    static_assert(sizeof(g.chModelName) == sizeof(description.model), "model field widths");
    static_assert(sizeof(g.chSerialNumber) == sizeof(description.serial), "serial field widths");
    std::memcpy(g.chModelName, description.model, sizeof(description.model));
    std::memcpy(g.chSerialNumber, description.serial, sizeof(description.serial));
    return info;
}

}  // namespace

// A new camera starts at an exposure of 10000 and no gain, each brought within its range.
CameraModel::CameraModel(const MvSimDevice& d, uint32_t index)
    : description(d), info(makeRecord(d, index)) {
    m_exposure = 10000;
    // With the setting as first argument, a bound that is not a number leaves it unchanged. A
    // minimum of 20000 raises the start to 20000, a maximum of 5000 lowers it to 5000.
    m_exposure = std::max(m_exposure, description.exposureMin);
    m_exposure = std::min(m_exposure, description.exposureMax);
    m_gain = 0;
    m_gain = std::max(m_gain, description.gainMin);
    m_gain = std::min(m_gain, description.gainMax);
}

std::string CameraModel::serial() const {
    return fieldText(description.serial, sizeof(description.serial));
}

// triggerChanged tells whether a trigger setting took a new value (which drops pending
// triggers).
int CameraModel::setEnum(const std::string& feature, uint32_t value, bool& triggerChanged) {
    // Cleared first, so a refused call also reports no change.
    triggerChanged = false;
    uint32_t* target = nullptr;
    if (feature == "TriggerMode") {
        if (value != 0 && value != 1)
            return MVSIM_E_PARAMETER;
        target = &m_triggerMode;
    } else if (feature == "TriggerSource") {
        if (value != kTriggerLine0 && value != kTriggerSoftware)
            return MVSIM_E_PARAMETER;
        target = &m_triggerSource;
    } else {
        return MVSIM_E_FEATURE;
    }
    // Writing the value already set is accepted but reports no change.
    if (*target != value) {
        *target = value;
        triggerChanged = true;
    }
    return MV_OK;
}

int CameraModel::setExposure(float value) {
    return setInRange(m_exposure, value, description.exposureMin, description.exposureMax);
}

int CameraModel::setGain(float value) {
    return setInRange(m_gain, value, description.gainMin, description.gainMax);
}

void CameraModel::exposureRange(MvFloatValue& value) const {
    value.fCurValue = m_exposure;
    value.fMax = description.exposureMax;
    value.fMin = description.exposureMin;
}

void CameraModel::gainRange(MvFloatValue& value) const {
    value.fCurValue = m_gain;
    value.fMax = description.gainMax;
    value.fMin = description.gainMin;
}

Duration CameraModel::frameTime() const {
    // Leaves before the division by the pixel clock, which may be zero here.
    if (!timed())
        return Duration::zero();
    // The exposure is in microseconds. At 10000 it adds 10 ms; 1280 x 1024 pixels at 250e6 per
    // second add about 5.24 ms, so a frame takes about 15.24 ms.
    const double exposureSeconds =
        std::isfinite(m_exposure) && m_exposure > 0 ? static_cast<double>(m_exposure) * 1e-6 : 0.0;
    const double readoutSeconds =
        static_cast<double>(description.width) * description.height / description.pixelClock;
    // An hour per frame is already far beyond any camera; it keeps the clock from overflow.
    const double seconds = std::min(exposureSeconds + readoutSeconds, 3600.0);
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

int CameraModel::setAutoMode(uint32_t& target, uint32_t mode) {
    if (mode > 2)
        return MVSIM_E_PARAMETER;  // off, once, continuous
    target = mode;
    return MV_OK;
}

// A bound that is not a number compares false and so lets every value pass.
int CameraModel::setInRange(float& target, float value, float min, float max) {
    // Both bounds are themselves allowed: with 15 as the minimum, 15 passes and 14 is refused.
    if (min > value || value > max)
        return MVSIM_E_RANGE;
    target = value;
    return MV_OK;
}

}  // namespace mvsim::sim
