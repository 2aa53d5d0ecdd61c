#include "StandInControl.h"

#include <QByteArray>
#include <QStringList>
#include <chrono>

#include "CameraModule.h"
#include "MvSimControl.h"

namespace lxcam {

namespace {

QByteArray serialOf(const QString& key) {
    const QStringList parts = key.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts[1].toUtf8() : QByteArray();
}

}  // namespace

std::int64_t epochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

StandInControl::StandInControl(const CameraModule& module)
    : m_deviceFileError(module.function<DeviceFileErrorFn>("MvSim_DeviceFileError")),
      m_hasLine0(module.function<BySerialFn>("MvSim_HasLine0")),
      m_pulse(module.function<PulseFn>("MvSim_PulseLine0")),
      m_counters(module.function<CountersFn>("MvSim_GetCounters")),
      m_state(module.function<StateFn>("MvSim_GetDeviceState")),
      m_refusal(module.function<RefusalFn>("MvSim_GetLastRefusal")),
      m_stats(module.function<StatsFn>("MvSim_GetDeviceStreamStats")),
      m_line(module.function<LineFn>("MvSim_GetTriggerLine")) {}

// Why the stand-in's device file was not used (its cameras are then missing), or empty.
QString StandInControl::deviceFileError() const {
    if (m_deviceFileError == nullptr)
        return {};
    const std::uint32_t length = m_deviceFileError(nullptr, 0);
    if (length == 0)
        return {};
    QByteArray text(static_cast<int>(length) + 1, '\0');
    m_deviceFileError(text.data(), length + 1);
    text.truncate(static_cast<int>(length));
    return QString::fromLocal8Bit(text);
}

// Whether key names one of the stand-in's simulated cameras, the ones with a line 0 that
// pulseLine0 reaches; empty when the SDK cannot tell.
std::optional<bool> StandInControl::hasLine0(const QString& key) const {
    if (m_hasLine0 == nullptr)
        return std::nullopt;
    return m_hasLine0(serialOf(key).constData()) == 1;
}

void StandInControl::pulseLine0(const QString& key) const {
    if (m_pulse != nullptr)
        m_pulse(serialOf(key).constData());
}

std::optional<StandInControl::TriggerLine> StandInControl::triggerLine(const QString& key) const {
    const QByteArray serial = serialOf(key);
    if (m_line == nullptr || serial.isEmpty())
        return std::nullopt;
    MvSimTriggerLine line{};
    if (m_line(serial.constData(), &line) != 0)
        return std::nullopt;
    line.name[sizeof line.name - 1] = '\0';
    return TriggerLine{QString::fromUtf8(line.name), line.pulses};
}

std::optional<StandInControl::Counters> StandInControl::counters() const {
    if (m_counters == nullptr)
        return std::nullopt;
    // A newer stand-in may have appended fields: they land in the spare room.
    struct {
        MvSimCounters counters;
        unsigned char spare[512];
    } c{};
    m_counters(&c.counters);
    return Counters{c.counters.triggersMissed, c.counters.framesIncomplete};
}

// The camera's loss, if it was lost; kept by the stand-in after the close until it opens again.
std::optional<StandInControl::Loss> StandInControl::loss(const QString& key) const {
    const QByteArray serial = serialOf(key);
    if (m_state == nullptr || serial.isEmpty())
        return std::nullopt;
    MvSimDeviceState state{};
    if (m_state(serial.constData(), &state) != 0 || !state.lost)
        return std::nullopt;
    return Loss{state.lostAtMs, static_cast<std::int64_t>(state.framesBeforeLoss)};
}

// The reason of the camera's last refused opening in the stand-in's words, if it was refused at
// sinceMs or later.
std::optional<QString> StandInControl::refusalSince(const QString& key,
                                                    std::int64_t sinceMs) const {
    const QByteArray serial = serialOf(key);
    if (m_refusal == nullptr || serial.isEmpty())
        return std::nullopt;
    MvSimRefusal refusal{};
    if (m_refusal(serial.constData(), &refusal) != 0 || refusal.reason == MVSIM_REFUSAL_NONE ||
        refusal.atMs < sinceMs)
        return std::nullopt;
    refusal.text[sizeof refusal.text - 1] = '\0';
    return QString::fromUtf8(refusal.text);
}

// What the camera's stream received in its open session, else in its last one.
std::optional<StreamStats> StandInControl::streamStats(const QString& key) const {
    const QByteArray serial = serialOf(key);
    if (m_stats == nullptr || serial.isEmpty())
        return std::nullopt;
    MvSimStreamStats s{};
    if (m_stats(serial.constData(), &s) != 0)
        return std::nullopt;
    auto n = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
    return StreamStats{n(s.framesCompleted), n(s.framesIncomplete), n(s.underruns),
                       n(s.packetsMissing),  n(s.packetsResent),    n(s.frameGaps)};
}

}  // namespace lxcam
