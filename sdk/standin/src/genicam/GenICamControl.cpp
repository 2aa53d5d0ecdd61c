#include "GenICamControl.h"

#include <limits>
#include <mutex>
#include <unordered_map>

namespace mvsim::genicam {

namespace {

// The sessions' losses by device, for Aravis' control-lost signal. It comes on Aravis'
// heartbeat thread, which may outlive the session (a lost camera is let go of later); the
// lookup under this lock finds a session still there, or none.
class LossesByDevice {
public:
    static LossesByDevice& instance() {
        static LossesByDevice* const l = new LossesByDevice;
        return *l;
    }
    void add(const void* device, const std::shared_ptr<Loss>& loss) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_losses[device] = loss;
    }
    void remove(const void* device) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_losses.erase(device);
    }
    void mark(const void* device) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_losses.find(device);
        if (it != m_losses.end())
            if (auto loss = it->second.lock())
                loss->mark();
    }

private:
    std::mutex m_mutex;
    std::unordered_map<const void*, std::weak_ptr<Loss>> m_losses;
};

// Only the mark: nothing here may wait for the heartbeat thread it runs on.
void onControlLost(ArvDevice* device, gpointer) {
    LossesByDevice::instance().mark(device);
}

// TriggerMode, TriggerSource and TriggerSoftware act on the trigger TriggerSelector names; the
// module means the frame trigger.
int selectFrameStart(ArvCamera* camera) {
    if (!has(camera, "TriggerSelector") || !hasEntry(camera, "TriggerSelector", "FrameStart"))
        return MV_OK;
    return setString(camera, "TriggerSelector", "FrameStart");
}

// A value the single-precision test let pass may lie a rounding step outside the bounds.
double clamped(float value, double min, double max) {
    double v = value;
    if (v < min)
        v = min;
    if (v > max)
        v = max;
    return v;
}

// The ratio feature the camera has, in order of preference; null without one.
const char* balanceRatioFeature(ArvCamera* camera) {
    for (const char* name : {"BalanceRatio", "BalanceRatioAbs", "BalanceRatioRaw"})
        if (has(camera, name))
            return name;
    return nullptr;
}

}  // namespace

// An integer feature that fits 32 bits unsigned; kErrCamera for a value outside.
int readInteger(ArvCamera* camera, const char* feature, uint32_t& out) {
    if (!has(camera, feature))
        return kErrFeature;
    Error error;
    const gint64 v = arv_camera_get_integer(camera, feature, error.out());
    if (error)
        return resultOf(error);
    if (v < 0 || v > std::numeric_limits<uint32_t>::max())
        return kErrCamera;
    out = static_cast<uint32_t>(v);
    return MV_OK;
}

// PixelFormat as the SDK's pixel-type code.
int readPixelType(ArvCamera* camera, uint32_t& out) {
    if (!has(camera, "PixelFormat"))
        return kErrFeature;
    Error error;
    const ArvPixelFormat format = arv_camera_get_pixel_format(camera, error.out());
    if (error)
        return resultOf(error);
    out = toMvPixelType(format);
    return MV_OK;
}

// TriggerMode or TriggerSource of the frame trigger set to entry.
int setTriggerEntry(ArvCamera* camera, const std::string& feature, const char* entry) {
    if (const int result = selectFrameStart(camera))
        return result;
    if (!has(camera, feature.c_str()) || !hasEntry(camera, feature.c_str(), entry))
        return kErrFeature;
    return setString(camera, feature.c_str(), entry);
}

// One software trigger of the frame trigger.
int sendTriggerSoftware(ArvCamera* camera) {
    if (const int result = selectFrameStart(camera))
        return result;
    if (!has(camera, "TriggerSoftware"))
        return kErrFeature;
    Error error;
    arv_camera_execute_command(camera, "TriggerSoftware", error.out());
    return resultOf(error);
}

// ExposureAuto or BalanceWhiteAuto set to entry; kErrFeature without the feature or the entry.
int setAutoEntry(ArvCamera* camera, const char* feature, const char* entry) {
    if (!has(camera, feature) || !hasEntry(camera, feature, entry))
        return kErrFeature;
    return setString(camera, feature, entry);
}

// The feature's value and bounds, in single precision as the record holds them.
int readRange(ArvCamera* camera, const RangedFeature& feature, MvFloatValue& out) {
    double min = 0, max = 0;
    if (const int result = bounds(camera, feature, min, max))
        return result;
    Error error;
    const double current = feature.get(camera, error.out());
    if (error)
        return resultOf(error);
    out.fCurValue = static_cast<float>(current);
    out.fMax = static_cast<float>(max);
    out.fMin = static_cast<float>(min);
    return MV_OK;
}

// value, checked against the bounds as the host sees them (single precision) and set within
// them; kErrRange outside, without asking the camera to set it.
int setRangedValue(ArvCamera* camera, const RangedFeature& feature, float value) {
    double min = 0, max = 0;
    if (const int result = bounds(camera, feature, min, max))
        return result;
    if (!withinFloatBounds(value, min, max))
        return kErrRange;
    Error error;
    feature.set(camera, clamped(value, min, max), error.out());
    return resultOf(error);
}

// Through BalanceRatioSelector (Red, Green, Blue), then the ratio feature the camera has:
// BalanceRatio, else BalanceRatioAbs, else BalanceRatioRaw. A float ratio receives value / 1024
// (1024 is a gain of 1.0); an integer ratio receives value unchanged. Outside the feature's
// bounds the value is refused, not clamped.
int setBalanceRatioOn(ArvCamera* camera, const char* entry, uint32_t value) {
    if (!has(camera, "BalanceRatioSelector") || !hasEntry(camera, "BalanceRatioSelector", entry))
        return kErrFeature;
    if (const int result = setString(camera, "BalanceRatioSelector", entry))
        return result;
    const char* ratio = balanceRatioFeature(camera);
    if (!ratio)
        return kErrFeature;
    Error error;
    ArvGcNode* node = arv_device_get_feature(arv_camera_get_device(camera), ratio);
    if (ARV_IS_GC_FLOAT(node)) {
        const double wanted = balanceRatioToFloat(value);
        double min = 0, max = 0;
        arv_camera_get_float_bounds(camera, ratio, &min, &max, error.out());
        if (error)
            return resultOf(error);
        if (wanted < min || wanted > max)
            return kErrRange;
        arv_camera_set_float(camera, ratio, wanted, error.out());
        return resultOf(error);
    }
    if (ARV_IS_GC_INTEGER(node)) {
        gint64 min = 0, max = 0;
        arv_camera_get_integer_bounds(camera, ratio, &min, &max, error.out());
        if (error)
            return resultOf(error);
        if (value < min || value > max)
            return kErrRange;
        arv_camera_set_integer(camera, ratio, value, error.out());
        return resultOf(error);
    }
    return kErrFeature;
}

void watchControlLost(ArvDevice* device, const std::shared_ptr<Loss>& loss) {
    LossesByDevice::instance().add(device, loss);
    g_signal_connect(device, "control-lost", G_CALLBACK(onControlLost), nullptr);
}

// After this, the device's control-lost signal marks nothing any more, even if it still comes.
void forgetControlLost(ArvDevice* device) {
    LossesByDevice::instance().remove(device);
}

}  // namespace mvsim::genicam
