#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

#include "host/CameraModule.h"

namespace lxcam::python {

// A loaded camera module and its family code, shared by the cameras opened from it.
class Module {
public:
    static std::shared_ptr<Module> load(const std::optional<std::string>& path,
                                        const std::optional<std::string>& plugins,
                                        std::int32_t family, bool verbose,
                                        const std::optional<std::string>& logFile);

    pybind11::list cameras() const;
    pybind11::str path() const;
    pybind11::object sdkLibrary() const;
    std::int32_t family() const { return m_family; }
    pybind11::str familyName() const;
    const CameraModule& module() const { return *m_module; }

    Module(std::unique_ptr<CameraModule> module, std::int32_t family)
        : m_module(std::move(module)), m_family(family) {}

private:
    std::unique_ptr<CameraModule> m_module;
    std::int32_t m_family;
};

}  // namespace lxcam::python
