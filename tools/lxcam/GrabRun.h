#pragma once

// The grab command's run of 1..N cameras on the grab engine, a step at a time: the camera-facing
// steps in GrabCommand.cpp, the summary, notes and exit code in GrabReport.cpp. For those two
// only.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "CommandParts.h"
#include "engine/EveryKth.h"
#include "engine/GrabStation.h"
#include "engine/KeepLast.h"
#include "engine/StationSets.h"

namespace lxcam {

// One camera of the run: its session on the engine, the consumers composed for it, its summary.
struct GrabCamera {
    CameraSession* session = nullptr;
    KeepLast* keepLast = nullptr;  // --save
    EveryKth* every = nullptr;     // --save-every, record
    GrabSummary summary;
};

class GrabRun {
public:
    GrabRun(const Options& o, const CameraModule& module, const Output& output,
            Recording* recording);

    ExitCode run(const QByteArray& saveFormat, const std::function<bool()>& interrupted);

private:
    // One camera: the summary is the one-camera grab's alone, without a station part.
    bool single() const { return m_cameras.size() == 1; }
    GrabPace pace() const;

    // GrabCommand.cpp: from the camera objects to the end of the grab.
    std::optional<ExitCode> addCameras();
    std::optional<ExitCode> addCamera(const QString& asked);
    void compose(GrabCamera& camera);
    std::optional<ExitCode> checkLinePulse() const;
    std::optional<ExitCode> openAll();
    void setProperties(GrabCamera& camera);
    std::optional<ExitCode> startAll();
    LoopOutcome loop(const std::function<bool()>& interrupted);
    void finishCameras(bool interruptedAlready, const std::function<bool()>& interrupted);
    QString poolTooSmall() const;

    // GrabReport.cpp: what the run brought, said once the cameras stopped.
    void summarize(const LoopOutcome& outcome);
    void summarizeSaves(GrabCamera& camera);
    void unformatted(const QString& which) const;
    void reportNotes() const;
    void saveLast(const QByteArray& saveFormat);
    void print() const;
    ExitCode exitCode(const LoopOutcome& outcome) const;
    void noFrameNotes(bool timedOut) const;

    const Options& m_o;
    const CameraModule& m_module;
    const Output& m_output;
    Recording* const m_recording;     // record's frames, or --save-every's; may be null
    RecordingStatus m_recorded;       // what it wrote, once finished
    bool m_drainInterrupted = false;  // a stop signal came while the pool drained
    bool m_outputFailed = false;
    GrabStation m_station;
    std::vector<GrabCamera> m_cameras;
    std::optional<StationReport> m_report;  // a station's sets
};

}  // namespace lxcam
