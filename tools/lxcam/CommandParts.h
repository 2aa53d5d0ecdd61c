#pragma once

// What the commands share: the host record they hold and the ways they end early. For
// Commands.cpp and GrabCommand.cpp only.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "CameraModule.h"
#include "CameraSettings.h"
#include "Commands.h"
#include "FrameRecorder.h"
#include "HostCamera.h"
#include "ICameraObject.h"
#include "Options.h"
#include "Summary.h"

namespace lxcam {

class StandInControl;

// The record and notification object outlive the camera object: a host's duty.
struct Host {
    CameraSettings settings;
    FrameRecorder recorder;
    Host(const Options& o, const FrameRecorder::Config& config) : recorder(config) {
        settings.eCameraType = static_cast<CameraType>(o.family);
        settings.strCameraName = QStringLiteral("lxcam");
        settings.nTimeoutMs = o.timeoutMs;
    }
};

QString familyName(std::int32_t family);
QString numberedKeys(const QStringList& keys);
std::vector<PropertyOutcome> applyProperties(const Options& o, ICameraObject& camera);
ExitCode fail(const Options& o, const Output& output, ExitCode code, const QString& error,
              const QJsonObject& details = {}, const QString& stderrText = {});
QString deviceFileError(const CameraModule& module);
ExitCode failDeviceFile(const Options& o, const Output& output, const QString& error);
ExitCode failNoCameraObject(const Options& o, const Output& output, const CameraModule& module);
bool isSimulatedCamera(const StandInControl& control, const QString& key);

}  // namespace lxcam
