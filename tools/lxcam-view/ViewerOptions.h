#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "ViewerCamera.h"

namespace lxview {

// The longest --quit-after: the window's timer counts milliseconds in an int.
constexpr double kMaxQuitAfterSeconds = 24.0 * 24 * 3600;

// lxcam-view's command line, read.
struct ViewerOptions {
    QString modulePath;  // empty: lxCam_<family> in pluginDir
    QString pluginDir;   // empty: the plug-in folder beside bin/
    std::int32_t family = 140;
    QString camera;  // empty: none is opened at start
    bool start = false;
    TriggerMode mode = TriggerMode::FreeRun;
    std::optional<std::int32_t> exposure;
    std::optional<std::int32_t> gain;
    std::optional<int> quitAfterMs;
    bool report = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

struct ParsedViewerOptions {
    ViewerOptions options;
    QString error;     // empty when the arguments are valid; else names the option at fault
    QString helpText;  // what --help prints
    // The error is an option this parser does not know: perhaps one of Qt's own (-platform),
    // which only the window's application takes.
    bool unknownOption = false;
};

ParsedViewerOptions parseViewerOptions(const QStringList& arguments);

}  // namespace lxview
