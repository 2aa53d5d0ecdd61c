#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace lxcam::python {

// The pixels of an image file lxcam record wrote (PNG) of a frame in the named pixel format,
// back in that frame's own layout.
pybind11::bytes readFrameImage(const std::string& path, const std::string& pixelFormat, int width,
                               int height);

}  // namespace lxcam::python
