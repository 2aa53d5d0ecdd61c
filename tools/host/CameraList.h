#pragma once

#include <QStringList>
#include <optional>

#include "contract/CameraSettings.h"

namespace lxcam {

class CameraModule;

// The keys that a fresh camera object of the module answers to IEnumCameras, in its order; the
// object is handed back before this returns. Empty when the module made no camera object.
std::optional<QStringList> listCameraKeys(const CameraModule& module, CameraSettings settings);

}  // namespace lxcam
