#pragma once

#include <QString>
#include <cstring>
#include <memory>

class ICameraObject;
class ICameraCallback;
struct CameraSettings;

namespace lxcam {

// A symbol that dlsym found, as the function it is.
template <typename Fn>
Fn asFunction(void* symbol) {
    static_assert(sizeof(Fn) == sizeof(void*), "function and data pointers differ in size");
    Fn fn = nullptr;
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

// A camera module loaded by file, as the host application loads it: only the two undecorated
// exports are used. The module stays loaded for the rest of the process.
class CameraModule {
public:
    static std::unique_ptr<CameraModule> load(const QString& path, QString* error);

    ICameraObject* create(CameraSettings* settings, ICameraCallback* callback) const;
    void destroy(ICameraObject* camera) const;
    // A function of the module or of a library it brought in (the SDK), or null.
    void* findFunction(const char* name) const;
    template <typename Fn>
    Fn function(const char* name) const {
        return asFunction<Fn>(findFunction(name));
    }
    const QString& path() const { return m_path; }
    QString sdkLibraryPath() const;

    CameraModule(const CameraModule&) = delete;
    CameraModule& operator=(const CameraModule&) = delete;

private:
    using CreateFn = ICameraObject* (*)(CameraSettings*, ICameraCallback*);
    using DeleteFn = void (*)(ICameraObject*);
    CameraModule(void* handle, QString path, CreateFn createFn, DeleteFn deleteFn);

    void* m_handle;
    QString m_path;
    CreateFn m_create;
    DeleteFn m_delete;
};

QString defaultPluginDir();
QString modulePathInFolder(const QString& pluginDir, int family);

}  // namespace lxcam
