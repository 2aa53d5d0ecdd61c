#pragma once

// What the commands share: the camera sessions' settings, the ways they end early, the
// recording's part. For the command sources only.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Options.h"
#include "Summary.h"
#include "contract/CameraSettings.h"
#include "contract/ICameraObject.h"
#include "engine/CameraSession.h"
#include "engine/FrameTiming.h"
#include "host/CameraModule.h"
#include "host/HostCamera.h"
#include "record/Recording.h"

namespace lxcam {

class StandInControl;

QString familyName(std::int32_t family);
QString numberedKeys(const QStringList& keys);
std::vector<PropertyOutcome> applyProperties(const Options& o, ICameraObject& camera);
ExitCode fail(const Options& o, const Output& output, ExitCode code, const QString& error,
              const QJsonObject& details = {}, const QString& stderrText = {});
QString deviceFileError(const CameraModule& module);
ExitCode failDeviceFile(const Options& o, const Output& output, const QString& error);
ExitCode failNoCameraObject(const Options& o, const Output& output, const CameraModule& module);
bool isSimulatedCamera(const StandInControl& control, const QString& key);
void fillFrameFigures(GrabSummary& s, const FrameTiming& timing);
// What each camera object of a command is told: the family, the host's name, the timeout, and
// the frames it takes.
SessionSettings sessionSettings(const Options& o);

// The recording that takes the frames record or --save-every keep (RecordCommand.cpp).
using RecordingStarter = std::function<std::unique_ptr<Recording>(QString* error)>;
ExitCode runGrabWith(const Options& o, const CameraModule& module, const Output& output,
                     const std::function<bool()>& interrupted,
                     const RecordingStarter& startRecording);
RecordingConfig saveEveryRecording(const Options& o);
RecordingReport recordingReport(const Options& o, const RecordingStatus& status);
void reportRecording(const RecordingStatus& status, const Options& o, const Output& output);
QString poolProblem(const Options& o);
QString poolHoldsNoFrame(std::uint64_t poolBytes, const FrameFormat& frame);
// How a recording ended once the camera stopped: what it wrote, the frames a stop signal left
// unwritten, and whether the signal came only while the pool drained.
struct RecordingEnd {
    RecordingStatus status;
    std::int64_t abandoned = 0;
    bool interrupted = false;
};
RecordingEnd finishRecording(Recording& recording, const Options& o, const Output& output,
                             bool grabInterrupted, const std::function<bool()>& interrupted);
std::string recordingProgress(const RecordingStatus& status, double elapsedSeconds);

}  // namespace lxcam
