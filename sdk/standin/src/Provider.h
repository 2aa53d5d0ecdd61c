#pragma once
// What the C layer of the stand-in needs from a source of cameras. The C layer owns handles,
// the journal, scripted results, counters and the callback gate (no callback once
// MV_CC_StopGrabbing or MV_CC_DestroyHandle has returned); a provider only talks to cameras.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MvCameraControl.h"
#include "MvSimControl.h"

namespace mvsim {

// Called by a provider's stream thread for every complete frame. The buffer must stay
// untouched until the call returns.
using FrameSink = std::function<void(unsigned char* data, MvFrameOutInfo* info)>;

// Poison mode (MvSim_SetPoison), the one place it is kept: the C layer sets it and overwrites a
// buffer once the host's callback returned; a provider that reuses its buffers fills them
// afresh meanwhile. Read inline on the frame path.
inline std::atomic<bool> poisonMode{false};
inline bool poisonEnabled() {
    return poisonMode.load(std::memory_order_relaxed);
}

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

    // Nothing more reaches the sink unless a trigger is taken: the stream is not running, waits
    // for a trigger with none pending, or is lost, and no frame is on its way to the sink. What
    // MvSim_GetStreamIdle answers, so that a test can tell that no further frame comes.
    virtual bool idle() = 0;

    // Buffers the stream received incomplete and did not deliver, since the session opened.
    virtual uint64_t incompleteFrames() const { return 0; }
    // What the streams of this session received (framesCompleted to frameGaps).
    virtual void streamStats(MvSimStreamStats& stats) const { stats = MvSimStreamStats{}; }
    // When the camera stopped answering (ms since the Unix epoch), 0 while it answers. Once
    // lost, the C layer refuses every operation but stop and destroy, and those must return
    // at once, without talking to the camera.
    virtual int64_t lostAtMs() const { return 0; }
};

// What the control interface tells of a device between sessions: its last refusal, and the
// loss and statistics its last session ended with (kept until the device is opened again).
class DeviceStatus {
public:
    void refuse(uint32_t reason, const std::string& text, uint32_t pid = 0, uint32_t address = 0) {
        MvSimRefusal r{};
        r.reason = reason;
        r.pid = pid;
        r.address = address;
        r.atMs = nowMs();
        text.copy(r.text, sizeof r.text - 1);
        std::lock_guard<std::mutex> lock(m_lock);
        m_refusal = r;
    }
    MvSimRefusal lastRefusal() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_refusal;
    }
    void ended(int64_t lostAtMs, uint64_t framesBeforeLoss, const MvSimStreamStats& stats) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lostAtMs = lostAtMs;
        m_framesBeforeLoss = framesBeforeLoss;
        m_stats = stats;
    }
    void opened() { ended(0, 0, MvSimStreamStats{}); }
    void lastSession(int64_t& lostAtMs, uint64_t& framesBeforeLoss, MvSimStreamStats& stats) const {
        std::lock_guard<std::mutex> lock(m_lock);
        lostAtMs = m_lostAtMs;
        framesBeforeLoss = m_framesBeforeLoss;
        stats = m_stats;
    }

    static int64_t nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

private:
    mutable std::mutex m_lock;
    MvSimRefusal m_refusal{};
    int64_t m_lostAtMs = 0;
    uint64_t m_framesBeforeLoss = 0;
    MvSimStreamStats m_stats{};
};

// One camera a provider can reach.
class Device {
public:
    virtual ~Device() = default;
    // The record as MV_CC_EnumDevices lists it; stable for the life of the Device.
    virtual const MvDeviceInfo& info() const = 0;
    // Exclusive open; MVSIM_E_ACCESS when another session (or controller) holds the camera.
    // A refusal is also told to status() with its reason.
    virtual int open(std::unique_ptr<Session>& session) = 0;

    DeviceStatus& status() const { return m_status; }

private:
    mutable DeviceStatus m_status;
};

class Provider {
public:
    virtual ~Provider() = default;
    // The devices of the transports in mask, in a stable order.
    virtual std::vector<std::shared_ptr<Device>> enumerate(uint32_t mask) = 0;
};

// The simulated cameras, with what the control interface (MvSimControl.h) asks of them.
class SimulatedCameras : public Provider {
public:
    // Replaces the cameras; refuses the whole list (MVSIM_E_PARAMETER) when one description is
    // unusable.
    virtual int setDevices(const std::vector<MvSimDevice>& devices) = 0;
    // The cameras of the environment (device file) again; triggersMissed back to 0.
    virtual void reset() = 0;
    // A pulse on every trigger line (serial null) or on the line of the cameras with that
    // serial, which reaches every open camera on it; answers how many open cameras it reached.
    virtual uint32_t pulseLine0(const char* serial) = 0;
    // The trigger line of the camera with that serial; false when there is none.
    virtual bool triggerLine(const char* serial, MvSimTriggerLine& line) = 0;
    // Why the device file was not used at the last reset; empty when it was.
    virtual std::string deviceFileError() = 0;
    virtual bool hasCamera(const char* serial) = 0;
    // Triggers the timed cameras ignored while busy, since the last reset.
    virtual uint64_t triggersMissed() const = 0;
    // The camera stops answering (gone) or comes back; false when no camera has that serial.
    virtual bool vanish(const char* serial, bool gone) = 0;
    // Faults for the next frames of the camera; false when no camera has that serial.
    virtual bool scriptStreamFault(const char* serial, uint32_t incomplete, uint32_t missingPackets,
                                   uint32_t skipped) = 0;
};

// The simulated cameras (sim/); always built.
std::unique_ptr<SimulatedCameras> makeSimProvider();
// GenICam cameras through Aravis (genicam/); null where the stand-in was built without it.
// setting: the value of $MVSIM_GENICAM (see the stand-in's README).
std::unique_ptr<Provider> makeGenICamProvider(const std::string& setting);

}  // namespace mvsim
