#include "CameraModule.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstring>

namespace lxcam {

namespace {

template <typename Fn>
Fn toFunction(void* symbol) {
    static_assert(sizeof(Fn) == sizeof(void*), "function and data pointers differ in size");
    Fn fn = nullptr;
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

QString dlText() {
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown reason");
}

}  // namespace

CameraModule::CameraModule(void* handle, QString path, CreateFn createFn, DeleteFn deleteFn)
    : m_handle(handle), m_path(std::move(path)), m_create(createFn), m_delete(deleteFn) {}

// Loads the module at path and resolves Camera_Create and Camera_Delete. On failure answers
// null with the reason in *error; a module without both exports is not kept loaded.
std::unique_ptr<CameraModule> CameraModule::load(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("module not found: %1").arg(path);
        return nullptr;
    }
    const QString absolute = info.absoluteFilePath();
    // Local binding keeps the module's own names (and those of its SDK) out of the tool's
    // namespace, as in a host that loads several camera families side by side.
    void* handle = dlopen(QFile::encodeName(absolute).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QStringLiteral("module cannot be loaded: %1").arg(dlText());
        return nullptr;
    }
    void* createSymbol = dlsym(handle, "Camera_Create");
    void* deleteSymbol = dlsym(handle, "Camera_Delete");
    if (!createSymbol || !deleteSymbol) {
        QStringList missing;
        if (!createSymbol)
            missing << QStringLiteral("Camera_Create");
        if (!deleteSymbol)
            missing << QStringLiteral("Camera_Delete");
        *error = QStringLiteral("module %1 does not export %2")
                     .arg(absolute, missing.join(QStringLiteral(" and ")));
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<CameraModule>(new CameraModule(
        handle, absolute, toFunction<CreateFn>(createSymbol), toFunction<DeleteFn>(deleteSymbol)));
}

ICameraObject* CameraModule::create(CameraSettings* settings, ICameraCallback* callback) const {
    return m_create(settings, callback);
}

void CameraModule::destroy(ICameraObject* camera) const {
    m_delete(camera);
}

// Searches the module and the libraries it depends on, then anything already loaded under
// the SDK's name. Used for the SDK stand-in's control functions, which a real SDK lacks.
void* CameraModule::findFunction(const char* name) const {
    if (void* symbol = dlsym(m_handle, name))
        return symbol;
    if (void* sdk = dlopen("libMvCameraControl.so", RTLD_NOLOAD | RTLD_LAZY)) {
        void* symbol = dlsym(sdk, name);
        dlclose(sdk);  // drops only the reference NOLOAD took
        if (symbol)
            return symbol;
    }
    return dlsym(RTLD_DEFAULT, name);
}

QString defaultPluginDir() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../plugins"));
}

QString modulePathInFolder(const QString& pluginDir, int family) {
    return QDir(pluginDir).filePath(QStringLiteral("lxCam_%1.so").arg(family));
}

}  // namespace lxcam
