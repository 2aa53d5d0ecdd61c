#pragma once

#include <pybind11/pybind11.h>

#include <memory>

namespace lxcam::python {

class Module;

// A station's parts the Python side (lxcam/station.py) drives: lxcam's matcher of the sets,
// and the stand-in's trigger lines of a module (Module.trigger_line, Module.pulse_line0).
void bindStation(pybind11::module_& m, pybind11::class_<Module, std::shared_ptr<Module>>& module);

}  // namespace lxcam::python
