#pragma once

#include <QString>
#include <cstdint>

// The options that say which camera module a host tool loads, shared by lxcam and lxcam-view:
// --module PATH (a module file), --plugins DIR (the folder of lxCam_<family>.so) and
// --family CODE. Each tool words its own help; the names, checks and messages are these.
namespace lxcam {

// The options' names, without the leading "--".
inline constexpr char kModuleOption[] = "module";
inline constexpr char kPluginsOption[] = "plugins";
inline constexpr char kFamilyOption[] = "family";

inline constexpr std::int32_t kDefaultFamily = 140;

QString checkModulePath(const QString& path);
QString checkPluginDir(const QString& folder);
QString readFamily(const QString& text, std::int32_t& family);
QString checkModuleSource(const QString& modulePath, const QString& pluginDir);
QString chosenModulePath(const QString& modulePath, const QString& pluginDir, std::int32_t family);

}  // namespace lxcam
