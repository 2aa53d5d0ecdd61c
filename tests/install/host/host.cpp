// A host that loads an installed camera module the way the machine-vision host does, lists its
// cameras and receives a few frames from the first one.
//   outside_host PLUGIN_FOLDER [FRAMES]
// Exit 0 when the frames arrived, 1 otherwise.

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "CameraNames.h"
#include "CameraSettings.h"
#include "ICameraCallback.h"
#include "ICameraObject.h"

namespace {

class FrameCounter : public ICameraCallback {
public:
    void OnImageReady(ICameraObject*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_frames;
        m_changed.notify_all();
    }
    bool waitFor(int frames) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_frames >= frames; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_frames = 0;
};

// The installed module names no folder for its SDK: the dynamic linker finds the maker's
// library where its installer registered it. Only when the module cannot be loaded that way,
// the SDK stand-in installed beside the plug-in folder is loaded first; the module's need for
// libMvCameraControl.so is then met by the library already loaded under that name.
void* loadModule(const std::string& pluginDir) {
    const std::string module = pluginDir + "/lxCam_140.so";
    if (void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL))
        return handle;
    const std::string standIn = pluginDir + "/../sdk-standin/libMvCameraControl.so";
    if (!dlopen(standIn.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        std::fprintf(stderr, "no SDK: %s\n", dlerror());
        return nullptr;
    }
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        std::fprintf(stderr, "module cannot be loaded: %s\n", dlerror());
    return handle;
}

template <typename Fn>
Fn function(void* module, const char* name) {
    void* symbol = dlsym(module, name);
    Fn fn = nullptr;
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PLUGIN_FOLDER [FRAMES]\n", argv[0]);
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 3;
    void* module = loadModule(argv[1]);
    if (!module)
        return 1;
    auto create =
        function<ICameraObject* (*)(CameraSettings*, ICameraCallback*)>(module, "Camera_Create");
    auto destroy = function<void (*)(ICameraObject*)>(module, "Camera_Delete");
    if (!create || !destroy) {
        std::fprintf(stderr, "the module lacks its exports\n");
        return 1;
    }

    CameraSettings settings;
    settings.eCameraType = CameraTypeHik;
    FrameCounter counter;
    ICameraObject* camera = create(&settings, &counter);
    const QStringList keys = camera->IEnumCameras();
    std::printf("%s: %d cameras\n", qPrintable(CameraTypeNames.value(CameraTypeHik)),
                static_cast<int>(keys.size()));
    bool received = false;
    if (!keys.isEmpty()) {
        settings.strCameraKey = keys.first();
        camera->m_eGrabMode = GrabModeFreeRun;
        if (camera->IOpenCamera() == 1 && camera->IStartCamera() == 1) {
            received = counter.waitFor(frames);
            camera->IStopCamera();
        }
        camera->ICloseCamera();
        std::printf("%s: %s\n", qPrintable(keys.first()),
                    received ? "frames received" : "no frames");
    }
    destroy(camera);
    return received ? 0 : 1;
}
