#pragma once
// One simulated camera as a model without threads or locks: what it is, the settings it keeps
// from one session to the next (as a real camera keeps them while powered), whether it is held
// or unplugged, and the stream faults scripted for it. The stream adapters (SimStream) guard it
// with the camera's lock and run it on their threads.

#include <cstdint>
#include <string>

#include "Clock.h"
#include "MvCameraControl.h"
#include "MvSimControl.h"

namespace mvsim::sim {

constexpr uint32_t kTriggerLine0 = 0;
constexpr uint32_t kTriggerSoftware = 7;

// Text of a fixed-width field, up to its first zero byte.
std::string fieldText(const char* field, size_t room);

class CameraModel {
public:
    CameraModel(const MvSimDevice& description, uint32_t index);

    const MvSimDevice description;
    const MvDeviceInfo info;  // the record MV_CC_EnumDevices lists
    std::string serial() const;

    // Features; each answers MV_OK or the MVSIM_E_ result the C layer passes on.
    int setEnum(const std::string& feature, uint32_t value, bool& triggerChanged);
    int setExposureAuto(uint32_t mode) { return setAutoMode(m_exposureAuto, mode); }
    int setBalanceWhiteAuto(uint32_t mode) { return setAutoMode(m_balanceWhiteAuto, mode); }
    int setExposure(float value);
    int setGain(float value);
    void setBalanceRatio(int channel, uint32_t value) { m_balanceRatio[channel] = value; }
    // Fill fCurValue, fMax and fMin only.
    void exposureRange(MvFloatValue& value) const;
    void gainRange(MvFloatValue& value) const;
    uint32_t triggerMode() const { return m_triggerMode; }
    uint32_t triggerSource() const { return m_triggerSource; }

    // A camera with a pixel clock has a sensor timing; an untimed one delivers at once.
    bool timed() const { return description.pixelClock > 0; }
    // Exposure plus readout: how long the sensor is busy with one frame. Zero when untimed.
    Duration frameTime() const;

    bool held = false;
    bool vanished = false;  // a test unplugged it: no frames, no listing, no opening

    // A scripted stream fault, spent frame by frame by the stream.
    struct FaultScript {
        uint32_t incompleteToCome = 0;
        uint32_t missingPacketsEach = 0;
        uint32_t numbersToSkip = 0;
    };
    FaultScript faults;

private:
    static int setAutoMode(uint32_t& target, uint32_t mode);
    static int setInRange(float& target, float value, float min, float max);

    uint32_t m_triggerMode = 0;
    uint32_t m_triggerSource = kTriggerLine0;
    uint32_t m_exposureAuto = 0;
    uint32_t m_balanceWhiteAuto = 0;
    float m_exposure;
    float m_gain;
    uint32_t m_balanceRatio[3] = {1024, 1024, 1024};
};

}  // namespace mvsim::sim
