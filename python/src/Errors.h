#pragma once

#include <pybind11/pybind11.h>

#include <QString>

namespace lxcam::python {

pybind11::str toPython(const QString& text);
[[noreturn]] void raise(const char* kind, const QString& message,
                        const pybind11::dict& details = pybind11::dict());

}  // namespace lxcam::python
