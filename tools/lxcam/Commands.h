#pragma once

#include <QStringList>
#include <functional>

#include "Options.h"
#include "host/CameraKey.h"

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

QString sdkLibraryLine(const CameraModule& module);
// The parts a grab composes for each camera besides its timing: pixels are copied only for a
// save that wants them.
struct Composition {
    std::int64_t frameLimit = 0;  // frames each camera takes; 0 = no limit
    bool keepLast = false;        // --save: a copy of the last frame
    std::int64_t every = 0;       // --save-every K, record 1: every K-th frame to the writers
};
Composition consumersFor(const Options& options);

}  // namespace lxcam
