#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "StreamStats.h"

// The stand-in's records (MvSimControl.h), known here by name only.
struct MvSimCounters;
struct MvSimDeviceState;
struct MvSimRefusal;
struct MvSimStreamStats;
struct MvSimTriggerLine;

namespace lxcam {

class CameraModule;

// The SDK stand-in's control interface as the tools use it, looked up once at run time so that
// they still run on the maker's SDK (every answer is then empty). A camera is named by its key,
// whose second part is the serial number the stand-in knows it by.
class StandInControl {
public:
    explicit StandInControl(const CameraModule& module);

    QString deviceFileError() const;

    bool canPulseLine0() const { return m_pulse != nullptr; }
    std::optional<bool> hasLine0(const QString& key) const;
    void pulseLine0(const QString& key) const;
    // The trigger line a simulated camera's line 0 is wired to: its name (empty for a line of
    // the camera's own) and the pulses it carried so far.
    struct TriggerLine {
        QString name;
        std::uint64_t pulses = 0;
    };
    std::optional<TriggerLine> triggerLine(const QString& key) const;

    // Over all the stand-in's cameras and its whole life.
    struct Counters {
        std::uint64_t triggersMissed;
        std::uint64_t framesIncomplete;
    };
    std::optional<Counters> counters() const;

    struct Loss {
        std::int64_t atMs;  // ms since the Unix epoch
        std::int64_t framesBefore;
    };
    std::optional<Loss> loss(const QString& key) const;
    std::optional<QString> refusalSince(const QString& key, std::int64_t sinceMs) const;
    std::optional<StreamStats> streamStats(const QString& key) const;

private:
    using DeviceFileErrorFn = std::uint32_t (*)(char*, std::uint32_t);
    using BySerialFn = int (*)(const char*);
    using PulseFn = void (*)(const char*);
    using CountersFn = void (*)(MvSimCounters*);
    using StateFn = int (*)(const char*, MvSimDeviceState*);
    using RefusalFn = int (*)(const char*, MvSimRefusal*);
    using StatsFn = int (*)(const char*, MvSimStreamStats*);
    using LineFn = int (*)(const char*, MvSimTriggerLine*);

    DeviceFileErrorFn m_deviceFileError;
    BySerialFn m_hasLine0;
    PulseFn m_pulse;
    CountersFn m_counters;
    StateFn m_state;
    RefusalFn m_refusal;
    StatsFn m_stats;
    LineFn m_line;
};

std::int64_t epochMs();

}  // namespace lxcam
