#pragma once
// What the C layer of the stand-in needs from a source of cameras. The C layer owns handles,
// the journal, scripted results, counters and the callback gate (no callback once
// MV_CC_StopGrabbing or MV_CC_DestroyHandle has returned); a provider only talks to cameras.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MvCameraControl.h"

namespace mvsim {

// Called by a provider's stream thread for every complete frame. The buffer must stay
// untouched until the call returns.
using FrameSink = std::function<void(unsigned char* data, MvFrameOutInfo* info)>;

// An open device: exclusive control of one camera from MV_CC_OpenDevice until destruction.
// Every operation answers MV_OK or a non-zero result.
class Session {
public:
    virtual ~Session() = default;  // stops the stream (if any) and releases the camera

    virtual int width(uint32_t& value) = 0;
    virtual int height(uint32_t& value) = 0;
    virtual int pixelType(uint32_t& value) = 0;
    virtual int setEnum(const std::string& feature, uint32_t value) = 0;
    virtual int command(const std::string& feature) = 0;
    virtual int setExposureAuto(uint32_t mode) = 0;
    virtual int setBalanceWhiteAuto(uint32_t mode) = 0;
    virtual int exposureRange(MvFloatValue& value) = 0;
    virtual int gainRange(MvFloatValue& value) = 0;
    virtual int setExposure(float value) = 0;
    virtual int setGain(float value) = 0;
    enum class Channel { Red, Green, Blue };
    virtual int setBalanceRatio(Channel channel, uint32_t value) = 0;

    // Frames go to sink from startStream until stopStream returns. The host may call
    // MV_CC_StopGrabbing or MV_CC_DestroyHandle from inside its frame callback, so stopStream
    // and the destructor may run on the stream thread inside the sink: they must not wait for
    // that thread then (it ends once the sink returns), and must not free what it still uses.
    virtual int startStream(FrameSink sink) = 0;
    virtual int stopStream() = 0;

    // Buffers the stream received incomplete and did not deliver, since the session opened.
    virtual uint64_t incompleteFrames() const { return 0; }
};

// One camera a provider can reach.
class Device {
public:
    virtual ~Device() = default;
    // The record as MV_CC_EnumDevices lists it; stable for the life of the Device.
    virtual const MvDeviceInfo& info() const = 0;
    // Exclusive open; MVSIM_E_ACCESS when another session (or controller) holds the camera.
    virtual int open(std::unique_ptr<Session>& session) = 0;
};

class Provider {
public:
    virtual ~Provider() = default;
    // The devices of the transports in mask, in a stable order.
    virtual std::vector<std::shared_ptr<Device>> enumerate(uint32_t mask) = 0;
};

// The simulated cameras (sim/); always built.
std::unique_ptr<Provider> makeSimProvider();
// GenICam cameras through Aravis (genicam/); null where the stand-in was built without it.
// setting: the value of $MVSIM_GENICAM (see the stand-in's README).
std::unique_ptr<Provider> makeGenICamProvider(const std::string& setting);

}  // namespace mvsim
