#include "Station.h"

#include <pybind11/stl.h>

#include <QStringList>
#include <optional>

#include "Errors.h"
#include "Module.h"
#include "engine/StationMatcher.h"
#include "host/StandInControl.h"

namespace lxcam::python {

namespace py = pybind11;

namespace {

QStringList keysOf(const std::vector<std::string>& keys) {
    QStringList list;
    for (const std::string& key : keys) list << QString::fromStdString(key);
    return list;
}

py::object intervalObject(const std::optional<IntervalStats>& stats) {
    if (!stats)
        return py::none();
    return py::dict(py::arg("min") = stats->minMs, py::arg("median") = stats->medianMs,
                    py::arg("max") = stats->maxMs);
}

// lxcam's figures of a station (its JSON's station object), with Python's names.
py::dict reportObject(const StationReport& r) {
    py::list first;
    for (const IncompleteSet& set : r.firstIncomplete) {
        py::list missing;
        for (const QString& key : set.missing) missing.append(toPython(key));
        first.append(py::dict(py::arg("trigger") = set.trigger, py::arg("missing") = missing));
    }
    return py::dict(
        py::arg("cameras") = r.cameras, py::arg("triggers") = r.triggers,
        py::arg("complete_sets") = r.completeSets, py::arg("incomplete_sets") = r.incompleteSets,
        py::arg("first_incomplete") = first, py::arg("spread_ms") = intervalObject(r.spread));
}

// The trigger line of a simulated camera's line 0: (its name, empty for a line of the camera's
// own; the pulses it carried so far), None where the SDK tells none.
py::object triggerLine(const Module& module, const std::string& key) {
    std::optional<StandInControl::TriggerLine> line;
    {
        py::gil_scoped_release release;
        line = StandInControl(module.module()).triggerLine(QString::fromStdString(key));
    }
    if (!line || !StandInControl(module.module()).canPulseLine0())
        return py::none();
    return py::make_tuple(toPython(line->name), line->pulses);
}

void pulseLine0(const Module& module, const std::string& key) {
    py::gil_scoped_release release;
    StandInControl(module.module()).pulseLine0(QString::fromStdString(key));
}

}  // namespace

void bindStation(py::module_& m, py::class_<Module, std::shared_ptr<Module>>& module) {
    module.def("trigger_line", &triggerLine, py::arg("key"));
    module.def("pulse_line0", &pulseLine0, py::arg("key"));
    py::class_<StationMatcher>(m, "StationMatcher")
        .def(py::init([](const std::vector<std::string>& keys) {
                 return new StationMatcher(keysOf(keys));
             }),
             py::arg("keys"))
        .def("set_base", &StationMatcher::setBase, py::arg("camera"), py::arg("base"))
        .def("fired", &StationMatcher::fired, py::arg("rounds"))
        .def(
            "add",
            [](StationMatcher& matcher, std::size_t camera, std::optional<std::uint32_t> trigger,
               std::int64_t arrivalNs) {
                StationAnswer answer;
                answer.trigger = trigger;
                answer.arrivalNs = arrivalNs;
                matcher.add(camera, answer);
            },
            py::arg("camera"), py::arg("trigger"), py::arg("arrival_ns"))
        .def(
            "report",
            [](StationMatcher& matcher, std::optional<std::int64_t> triggers) {
                return reportObject(matcher.report(triggers));
            },
            py::arg("triggers"));
}

}  // namespace lxcam::python
