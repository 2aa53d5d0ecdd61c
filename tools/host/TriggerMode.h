#pragma once

namespace lxcam {

// How the host has the camera take its frames: free running, on ISnapCamera, or on its input
// line 0.
enum class TriggerMode { FreeRun, Software, Hardware };

}  // namespace lxcam
