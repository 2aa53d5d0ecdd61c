#include "ModuleOptions.h"

#include "CameraModule.h"

#include <limits>

namespace lxcam {

// Each check answers the message for the user, or an empty text when the value is usable.

// --module: any non-empty path; whether it loads is the module loader's question.
QString checkModulePath(const QString& path) {
    return path.isEmpty() ? QStringLiteral("--module wants a file path") : QString();
}

// --plugins: any non-empty folder; whether it holds the module is the loader's question.
QString checkPluginDir(const QString& folder) {
    return folder.isEmpty() ? QStringLiteral("--plugins wants a folder") : QString();
}

// --family: a positive 32-bit code in decimal; family is set only when it is one.
QString readFamily(const QString& text, std::int32_t& family) {
    bool ok = false;
    const qlonglong code = text.toLongLong(&ok, 10);
    if (!ok || code < 1 || code > std::numeric_limits<std::int32_t>::max()) {
        return QStringLiteral(
                   "--family: '%1' is not a camera-family code from 1 to 2147483647, "
                   "such as 140")
            .arg(text);
    }
    family = static_cast<std::int32_t>(code);
    return {};
}

// A module file and a plug-in folder name two modules: the tool would have to pick one.
QString checkModuleSource(const QString& modulePath, const QString& pluginDir) {
    if (!modulePath.isEmpty() && !pluginDir.isEmpty())
        return QStringLiteral("--module and --plugins exclude each other");
    return {};
}

// The module file the three options name: --module's file, else lxCam_<family> in --plugins'
// folder, else in the installed plug-in folder.
QString chosenModulePath(const QString& modulePath, const QString& pluginDir, std::int32_t family) {
    if (!modulePath.isEmpty())
        return modulePath;
    return modulePathInFolder(pluginDir.isEmpty() ? defaultPluginDir() : pluginDir, family);
}

}  // namespace lxcam
