#include "StandInControls.h"

#include <QStringList>
#include <cstring>

#include "CameraModule.h"

namespace lxview {

namespace {

template <typename Fn>
Fn lookUp(const lxcam::CameraModule& module, const char* name) {
    void* symbol = module.findFunction(name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol, "function and data pointers differ in size");
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

// The leading fields of the stand-in's records, in their order. The stand-in may append fields,
// so each record is read into a buffer with room to spare.
struct Counters {
    std::uint64_t framesDelivered;
    std::uint64_t framesIncomplete;
    std::uint64_t triggersReceived;
    std::uint32_t openHandles;
    std::uint32_t callbacksRunning;
    std::uint64_t framesDropped;
    std::uint64_t triggersMissed;
};
struct DeviceState {
    std::uint32_t open;
    std::uint32_t lost;
};
struct StreamStats {
    std::uint64_t framesCompleted;
    std::uint64_t framesIncomplete;
    std::uint64_t underruns;
    std::uint64_t packetsMissing;
};
struct Refusal {
    std::uint32_t reason;  // 0: none
    std::uint32_t pid;
    std::uint32_t address;
    std::uint32_t reserved;
    std::int64_t atMs;
    char text[128];
};

template <typename Record>
struct Roomy {
    Record record;
    unsigned char spare[512];
};

}  // namespace

QString serialOfKey(const QString& key) {
    const QStringList parts = key.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts[1] : QString();
}

StandInControls::StandInControls(const lxcam::CameraModule& module)
    : m_pulse(lookUp<PulseFn>(module, "MvSim_PulseLine0")),
      m_hasLine0(lookUp<HasLine0Fn>(module, "MvSim_HasLine0")),
      m_counters(lookUp<CountersFn>(module, "MvSim_GetCounters")),
      m_deviceState(lookUp<BySerialFn>(module, "MvSim_GetDeviceState")),
      m_streamStats(lookUp<BySerialFn>(module, "MvSim_GetDeviceStreamStats")),
      m_lastRefusal(lookUp<BySerialFn>(module, "MvSim_GetLastRefusal")) {}

// Only the stand-in's simulated cameras have a line 0 the viewer can reach.
bool StandInControls::canPulseLine0(const QString& serial) const {
    return m_pulse != nullptr && m_hasLine0 != nullptr &&
           m_hasLine0(serial.toUtf8().constData()) == 1;
}

void StandInControls::pulseLine0(const QString& serial) const {
    if (m_pulse != nullptr)
        m_pulse(serial.toUtf8().constData());
}

// Missed triggers come from the stand-in's counters of all its cameras (the viewer drives one);
// incomplete frames from the camera's own stream where the stand-in keeps them per device.
StandInFigures StandInControls::figures(const QString& serial) const {
    StandInFigures f;
    const QByteArray s = serial.toUtf8();
    if (m_counters != nullptr) {
        Roomy<Counters> c{};
        m_counters(&c);
        f.triggersMissed = c.record.triggersMissed;
        f.framesIncomplete = c.record.framesIncomplete;
    }
    if (m_streamStats != nullptr) {
        Roomy<StreamStats> stats{};
        if (m_streamStats(s.constData(), &stats) == 0) {
            f.framesIncomplete = stats.record.framesIncomplete;
            f.packetsMissing = stats.record.packetsMissing;
            f.underruns = stats.record.underruns;
        }
    }
    if (m_deviceState != nullptr) {
        Roomy<DeviceState> state{};
        if (m_deviceState(s.constData(), &state) == 0)
            f.lost = state.record.lost != 0;
    }
    return f;
}

QString StandInControls::refusal(const QString& serial) const {
    if (m_lastRefusal == nullptr)
        return {};
    Roomy<Refusal> r{};
    if (m_lastRefusal(serial.toUtf8().constData(), &r) != 0 || r.record.reason == 0)
        return {};
    r.record.text[sizeof r.record.text - 1] = '\0';
    return QString::fromUtf8(r.record.text);
}

}  // namespace lxview
