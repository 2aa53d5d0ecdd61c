#include "Module.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

#include "Errors.h"
#include "contract/CameraNames.h"
#include "contract/CameraSettings.h"
#include "host/CameraList.h"
#include "host/HostMessages.h"
#include "host/MessageLog.h"
#include "host/ModuleOptions.h"
#include "host/StandInControl.h"

namespace lxcam::python {

namespace py = pybind11;

namespace {

QString fromPython(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The folder of this extension file, found from one of its own functions.
QString extensionFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&extensionFolder), &info) || !info.dli_fname)
        return QDir::currentPath();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

// The first plug-in folder there is of: the installed one, at a place fixed relative to the
// installed package (the Debian package's, a prefix's); that of the Debian package when this
// is a wheel (LXCAM_PYTHON_SYSTEM_PLUGIN_DIR); the wheel's own, beside this file, with the
// stand-in in sdk-standin beside it; else the plug-in folder of the build tree the package was
// built in (<build>/python/lxcam).
QString packagePluginDir() {
    const QString here = extensionFolder();
    const QString candidates[] = {
        QDir::cleanPath(here + QStringLiteral("/" LXCAM_PYTHON_TO_PLUGIN_DIR)),
        QStringLiteral(LXCAM_PYTHON_SYSTEM_PLUGIN_DIR),
        here + QStringLiteral("/plugins"),
    };
    for (const QString& folder : candidates) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::cleanPath(here + QStringLiteral("/../../plugins"));
}

}  // namespace

// Loads the module file path, or lxCam_<family>.so of plugins (default: the installed plug-in
// folder, else the build tree's). The module's log is hidden unless verbose (stderr) or
// logFile ask for it; that choice is made by the first load of the process. Raises
// ModuleNotLoadable with the loader's reason.
std::shared_ptr<Module> Module::load(const std::optional<std::string>& path,
                                     const std::optional<std::string>& plugins, std::int32_t family,
                                     bool verbose, const std::optional<std::string>& logFile) {
    static bool logInstalled = false;
    QString error;
    if (!logInstalled) {
        if (!installMessageLog(verbose, logFile ? fromPython(*logFile) : QString(), &error))
            raise("Error", error);
        logInstalled = true;
    }
    const QString file =
        chosenModulePath(path ? fromPython(*path) : QString(),
                         plugins ? fromPython(*plugins) : packagePluginDir(), family);
    std::unique_ptr<CameraModule> module;
    {
        py::gil_scoped_release release;
        module = CameraModule::load(file, &error);
    }
    if (!module)
        raise("ModuleNotLoadable", error, py::dict(py::arg("module") = toPython(file)));
    return std::make_shared<Module>(std::move(module), family);
}

// The keys IEnumCameras answers, in its order. Raises DeviceFileUnusable (its cameras the
// keys still listed, GenICam ones) when the stand-in's device file is unusable.
py::list Module::cameras() const {
    std::optional<QStringList> keys;
    QString deviceError;
    {
        py::gil_scoped_release release;
        CameraSettings settings;
        settings.eCameraType = static_cast<CameraType>(m_family);
        keys = listCameraKeys(*m_module, settings);
        deviceError = StandInControl(*m_module).deviceFileError();
    }
    if (!keys)
        raise("ModuleNotLoadable", noCameraObjectMessage(m_module->path()),
              py::dict(py::arg("module") = toPython(m_module->path())));
    py::list list;
    for (const QString& key : *keys) list.append(toPython(key));
    if (!deviceError.isEmpty()) {
        raise("DeviceFileUnusable", deviceFileMessage(deviceError),
              py::dict(py::arg("reason") = toPython(deviceError), py::arg("cameras") = list));
    }
    return list;
}

// As lxcam names the family: its display name, or family(N) for a code it does not know.
py::str Module::familyName() const {
    return toPython(CameraTypeNames.value(m_family, QStringLiteral("family(%1)").arg(m_family)));
}

py::str Module::path() const {
    return toPython(m_module->path());
}

py::object Module::sdkLibrary() const {
    const QString sdk = m_module->sdkLibraryPath();
    return sdk.isEmpty() ? py::object(py::none()) : py::object(toPython(sdk));
}

}  // namespace lxcam::python
