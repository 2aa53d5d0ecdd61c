#pragma once

#include <QStringList>
#include <functional>

#include "CameraKey.h"
#include "FrameRecorder.h"
#include "Options.h"

namespace lxcam {

class CameraModule;

// What the commands print go to these two; main passes stdout and stderr.
struct Output {
    std::function<void(const QString&)> out;
    std::function<void(const QString&)> err;
};

ExitCode runList(const Options& options, const CameraModule& module, const Output& output);
ExitCode runGrab(const Options& options, const CameraModule& module, const Output& output,
                 const std::function<bool()>& interrupted);
ExitCode runRecord(const Options& options, const CameraModule& module, const Output& output,
                   const std::function<bool()>& interrupted);

// A grab of several cameras at once (StationCommand.cpp); runGrab hands them over.
ExitCode runStation(const Options& options, const CameraModule& module, const Output& output,
                    const std::function<bool()>& interrupted);

QString sdkLibraryLine(const CameraModule& module);
FrameRecorder::Config recorderConfig(const Options& options);

}  // namespace lxcam
