// The extension module lxcam._lxcam: the host library's camera module, camera and frame, as
// the Python package (lxcam/__init__.py) wraps them.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Camera.h"
#include "Frame.h"
#include "ImageFile.h"
#include "Module.h"
#include "Station.h"
#include "contract/CameraVocabulary.h"
#include "host/ModuleOptions.h"

namespace py = pybind11;
using lxcam::python::Camera;
using lxcam::python::Frame;
using lxcam::python::Module;

PYBIND11_MODULE(_lxcam, m) {
    m.doc() = "Camera modules loaded as a host application loads them (see the lxcam package).";
    m.attr("DEFAULT_FAMILY") = lxcam::kDefaultFamily;
    m.attr("VERSION") = LXCAM_VERSION;
    m.attr("PROP_EXPOSURE") = static_cast<int>(PropExposureTime);
    m.attr("PROP_GAIN") = static_cast<int>(PropGain);
    m.attr("PROP_BALANCE_RED") = static_cast<int>(PropBalanceRatioRed);
    m.attr("PROP_BALANCE_GREEN") = static_cast<int>(PropBalanceRatioGreen);
    m.attr("PROP_BALANCE_BLUE") = static_cast<int>(PropBalanceRatioBlue);

    m.def("read_frame_image", &lxcam::python::readFrameImage, py::arg("path"),
          py::arg("pixel_format"), py::arg("width"), py::arg("height"));

    py::class_<Module, std::shared_ptr<Module>> module(m, "Module");
    module
        .def_static("load", &Module::load, py::arg("path"), py::arg("plugins"), py::arg("family"),
                    py::arg("verbose"), py::arg("log"))
        .def("cameras", &Module::cameras)
        .def_property_readonly("path", &Module::path)
        .def_property_readonly("sdk_library", &Module::sdkLibrary)
        .def_property_readonly("family", &Module::family)
        .def_property_readonly("family_name", &Module::familyName);
    lxcam::python::bindStation(m, module);

    py::class_<Frame>(m, "Frame")
        .def_property_readonly("index", &Frame::index)
        .def_property_readonly("module_frame_count", &Frame::moduleFrameCount)
        .def_property_readonly("trigger", &Frame::trigger)
        .def_property_readonly("time", &Frame::time)
        .def_property_readonly("width", &Frame::width)
        .def_property_readonly("height", &Frame::height)
        .def_property_readonly("bits", &Frame::bits)
        .def_property_readonly("format", &Frame::format)
        .def_property_readonly("channels", &Frame::channels)
        .def_property_readonly("nbytes", &Frame::byteCount)
        .def_property_readonly(
            "array", [](const py::object& self) { return self.cast<const Frame&>().array(self); })
        .def("__repr__", [](const Frame& f) {
            return py::str("<lxcam.Frame {} {}x{} {}>")
                .format(f.index(), f.width(), f.height(), f.format());
        });

    py::class_<Camera>(m, "Camera")
        .def(py::init<std::shared_ptr<Module>, const std::string&, const std::string&, std::size_t,
                      std::optional<std::uint64_t>>(),
             py::arg("module"), py::arg("camera"), py::arg("mode"), py::arg("queue"),
             py::arg("queue_bytes"))
        .def("start", &Camera::start)
        .def("set_property", &Camera::setProperty)
        .def("trigger", &Camera::trigger)
        .def("next", &Camera::next, py::arg("timeout"), py::arg("fresh") = false,
             py::arg("trigger") = false)
        .def("clear", &Camera::clear)
        .def("stats", &Camera::stats)
        .def("close", &Camera::close)
        .def_property_readonly("closed", &Camera::closed)
        .def_property_readonly("key", &Camera::key)
        .def_property_readonly("mode", &Camera::mode);
}
