/*
 * Asks a camera module for three C functions by name and turns their answers about one camera into
 * optionals. The constructor does the lookups and takes the serial number from the camera key; a
 * query then needs its function and a serial, and passes a zeroed struct to fill. A symbol not
 * found, an empty serial and a nonzero return all end in nullopt, so a caller can't tell them
 * apart.
 */
#include "StandInControl.h"

#include <QStringList>
#include <chrono>
#include <cstring>

#include "CameraModule.h"
#include "MvSimControl.h"

namespace lxcam {

namespace {

template <typename Fn>
Fn toFunction(void* symbol) {
    static_assert(sizeof(Fn) == sizeof(void*), "function and data pointers differ in size");
    Fn fn = nullptr;
    // Copies the pointer's bits, since C++ only conditionally supports casting an object pointer
    // to a function pointer.
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

using StateFn = int (*)(const char*, MvSimDeviceState*);
using RefusalFn = int (*)(const char*, MvSimRefusal*);
using StatsFn = int (*)(const char*, MvSimStreamStats*);

}  // namespace

// Wall-clock time, on the same scale as Loss::atMs; a clock adjustment can move it backwards.
std::int64_t epochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The key's second part is the serial number the stand-in knows the camera by.
StandInControl::StandInControl(const CameraModule& module, const QString& cameraKey)
    : m_state(module.findFunction("MvSim_GetDeviceState")),
      m_refusal(module.findFunction("MvSim_GetLastRefusal")),
      m_stats(module.findFunction("MvSim_GetDeviceStreamStats")) {
    const QStringList parts = cameraKey.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A key "A B C" gives "B"; with fewer than two parts the serial stays empty.
    if (parts.size() >= 2)
        m_serial = parts[1].toUtf8();
}

std::optional<StandInControl::Loss> StandInControl::loss() const {
    if (!m_state || m_serial.isEmpty())
        return std::nullopt;
    MvSimDeviceState state{};
    if (toFunction<StateFn>(m_state)(m_serial.constData(), &state) != 0 || !state.lost)
        return std::nullopt;
    return Loss{state.lostAtMs, static_cast<std::int64_t>(state.framesBeforeLoss)};
}

std::optional<QString> StandInControl::refusalSince(std::int64_t sinceMs) const {
    if (!m_refusal || m_serial.isEmpty())
        return std::nullopt;
    MvSimRefusal refusal{};
    if (toFunction<RefusalFn>(m_refusal)(m_serial.constData(), &refusal) != 0 ||
        refusal.reason == MVSIM_REFUSAL_NONE || refusal.atMs < sinceMs)
        return std::nullopt;
    // Ends the text even when it fills the whole array, because fromUtf8 reads up to the NUL.
    refusal.text[sizeof refusal.text - 1] = '\0';
    return QString::fromUtf8(refusal.text);
}

std::optional<StreamStats> StandInControl::streamStats() const {
    if (!m_stats || m_serial.isEmpty())
        return std::nullopt;
    MvSimStreamStats s{};
    if (toFunction<StatsFn>(m_stats)(m_serial.constData(), &s) != 0)
        return std::nullopt;
    auto n = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
    // Filled by position, so this order must follow that of StreamStats.
    return StreamStats{n(s.framesCompleted), n(s.framesIncomplete), n(s.underruns),
                       n(s.packetsMissing),  n(s.packetsResent),    n(s.frameGaps)};
}

}  // namespace lxcam
