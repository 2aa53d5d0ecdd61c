#pragma once

#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CameraSession.h"
#include "GrabLoop.h"
#include "StationMatcher.h"
#include "host/StandInControl.h"
#include "host/TriggerMode.h"

namespace lxcam {

class CameraModule;

// How the cameras of a grab are triggered and for how long.
struct GrabPace {
    TriggerMode mode = TriggerMode::FreeRun;
    // Hardware mode: pulse the cameras' simulated line 0 (the stand-in's) at rateHz.
    bool pulseLines = false;
    // Software mode: triggers per second, or none to fire once every camera answered; with
    // pulseLines: pulses per second.
    std::optional<double> rateHz;
    std::optional<std::int64_t> frames;  // rounds (trigger work), else frames of each camera
    std::optional<double> seconds;
    std::int32_t timeoutMs = 3000;

    bool fires() const { return mode == TriggerMode::Software || pulseLines; }
};

// One grab engine for 1..N cameras, each through its own camera object of the same module, as
// a multi-camera host runs them: all are opened (in the order added), then all started, then
// fired together (one pulse per trigger line, or one software trigger to each camera per
// round), then stopped and closed. A grab of one camera is a station of one. With more than one
// camera and triggers that the host sends, the sets are matched while the frames come.
class GrabStation {
public:
    GrabStation(const CameraModule& module, SessionSettings settings);

    // A new camera object (check camera().get()): bind it to a key, compose its consumers.
    CameraSession& add();
    std::size_t size() const { return m_sessions.size(); }
    CameraSession& operator[](std::size_t i) { return *m_sessions[i]; }
    const CameraSession& operator[](std::size_t i) const { return *m_sessions[i]; }
    const StandInControl& control() const { return m_control; }

    // In the order added; on a refusal every camera is released and the refused one named.
    // openedAtMs: when the refused one was asked (for the stand-in's reason).
    std::optional<std::size_t> openAll(std::int64_t* openedAtMs);
    // The matcher is set (where there are sets) before the first camera starts.
    std::optional<std::size_t> startAll(const GrabPace& pace);
    // The grab, from the first trigger to the end of the loop; the cameras still run after it.
    LoopOutcome run(const GrabPace& pace, const GrabPlan::Progress& progress,
                    const std::function<bool()>& interrupted);
    // Stops, closes and hands back every camera object; no frame call comes after.
    void releaseAll();

    // When the loop began (ms since the Unix epoch), for the time into the grab of a loss.
    std::int64_t grabStartMs() const { return m_grabStartMs; }
    // Once the cameras stopped: the sets, where there are any.
    std::optional<StationReport> sets(std::optional<std::int64_t> triggers);

    GrabStation(const GrabStation&) = delete;
    GrabStation& operator=(const GrabStation&) = delete;

private:
    void makeMatcher();
    std::function<void()> firing(const GrabPace& pace);
    void countRound() { m_matcher->fired(++m_rounds); }

    const CameraModule& m_module;
    const SessionSettings m_settings;
    const StandInControl m_control;
    FrameSignal m_signal;
    // Before the sessions, so that it outlives their camera objects, whose frame calls use it.
    std::unique_ptr<StationMatcher> m_matcher;
    std::vector<std::unique_ptr<CameraSession>> m_sessions;
    std::int64_t m_rounds = 0;  // sent, as the matcher knows them
    QStringList m_pulsed;       // one camera per line
    std::int64_t m_grabStartMs = 0;
};

}  // namespace lxcam
