#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace lxcam {
class CameraModule;
}

namespace lxview {

// What the SDK stand-in tells about one camera beyond the module's fields. Each figure is
// empty when the SDK in use cannot tell it (the maker's SDK has none of these functions).
struct StandInFigures {
    std::optional<std::uint64_t> triggersMissed;
    std::optional<std::uint64_t> framesIncomplete;
    std::optional<std::uint64_t> packetsMissing;
    std::optional<std::uint64_t> underruns;
    std::optional<bool> lost;
};

// The stand-in's control functions, looked up at run time so that the viewer also runs on the
// maker's SDK.
class StandInControls {
public:
    explicit StandInControls(const lxcam::CameraModule& module);

    bool canPulseLine0(const QString& serial) const;
    void pulseLine0(const QString& serial) const;
    StandInFigures figures(const QString& serial) const;
    // Why the stand-in refused the last opening of this camera, in its words; empty if it
    // did not (or cannot tell).
    QString refusal(const QString& serial) const;

private:
    using PulseFn = void (*)(const char*);
    using HasLine0Fn = int (*)(const char*);
    using CountersFn = void (*)(void*);
    using BySerialFn = int (*)(const char*, void*);

    PulseFn m_pulse = nullptr;
    HasLine0Fn m_hasLine0 = nullptr;
    CountersFn m_counters = nullptr;
    BySerialFn m_deviceState = nullptr;
    BySerialFn m_streamStats = nullptr;
    BySerialFn m_lastRefusal = nullptr;
};

QString serialOfKey(const QString& key);

}  // namespace lxview
