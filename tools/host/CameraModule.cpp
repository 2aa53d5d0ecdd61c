#include "CameraModule.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lxcam {

namespace {

QString dlText() {
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown reason");
}

void* openLocal(const QString& path) {
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}

// Where an installation keeps the SDK stand-in: a folder of its own beside the plug-in folder,
// out of the dynamic linker's search so that it never shadows the maker's library.
QString standInBeside(const QString& modulePath) {
    return QDir::cleanPath(QFileInfo(modulePath).absolutePath() +
                           QStringLiteral("/../sdk-standin/libMvCameraControl.so"));
}

// Opens the module with the SDK that the dynamic linker finds for it (the module's own search
// path in a build tree; the maker's library, set up by its installer, on a production machine).
// Only when that fails and a stand-in is installed beside the plug-in folder is the stand-in
// loaded first: the module's need for libMvCameraControl.so is then met by the library already
// loaded under that name. Local binding suffices for that and keeps the SDK's names private.
void* openModule(const QString& path, QString* reason) {
    if (void* handle = openLocal(path))
        return handle;
    *reason = dlText();
    const QString standIn = standInBeside(path);
    if (!QFileInfo::exists(standIn))
        return nullptr;
    void* sdk = openLocal(standIn);
    if (!sdk) {
        *reason += QStringLiteral("; the SDK stand-in %1 cannot be loaded either: %2")
                       .arg(standIn, dlText());
        return nullptr;
    }
    void* handle = openLocal(path);
    if (!handle) {
        *reason = dlText();
        dlclose(sdk);
    }
    return handle;  // the stand-in stays loaded with the module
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
    QString reason;
    void* handle = openModule(absolute, &reason);
    if (!handle) {
        *error = QStringLiteral("module cannot be loaded: %1").arg(reason);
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
        handle, absolute, asFunction<CreateFn>(createSymbol), asFunction<DeleteFn>(deleteSymbol)));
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

// The file of the SDK library the module runs on (the maker's or the stand-in), found from
// one of the MV_CC_ operations every SDK has; empty when none is loaded.
QString CameraModule::sdkLibraryPath() const {
    void* symbol = findFunction("MV_CC_EnumDevices");
    Dl_info info{};
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

// The installed plug-in folder (its place relative to bin/ is fixed at configure time), or
// else ../plugins, the folder of a build tree.
QString defaultPluginDir() {
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString installed =
        QDir::cleanPath(binDir + QStringLiteral("/" LXCAM_INSTALLED_PLUGIN_DIR));
    if (QFileInfo(installed).isDir())
        return installed;
    return QDir::cleanPath(binDir + QStringLiteral("/../plugins"));
}

QString modulePathInFolder(const QString& pluginDir, int family) {
    return QDir(pluginDir).filePath(QStringLiteral("lxCam_%1.so").arg(family));
}

}  // namespace lxcam
