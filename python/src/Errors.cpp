#include "Errors.h"

namespace lxcam::python {

namespace py = pybind11;

py::str toPython(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return py::str(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Raises the exception class kind of lxcam.errors with message and details as its attributes.
// Call with the GIL held.
void raise(const char* kind, const QString& message, const py::dict& details) {
    const py::object type = py::module_::import("lxcam.errors").attr(kind);
    const py::object error = type(toPython(message), **details);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

}  // namespace lxcam::python
