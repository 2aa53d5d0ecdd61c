#pragma once
// Setting the emulator's PixelFormat through Aravis, as a second controller would; for the
// programs that link Aravis and run inside with_fake_camera.sh.

#include <arv.h>

#include <string>

namespace fakecam {

// Sets "PixelFormat" of the emulator on 127.0.0.1 to entry and gives the camera back; false,
// with Aravis' reason in problem, when that failed.
inline bool setEmulatorPixelFormat(const char* entry, std::string& problem) {
    GInetAddress* local = g_inet_address_new_from_string("127.0.0.1");
    GInetAddress* camera = g_inet_address_new_from_string("127.0.0.1");
    GError* error = nullptr;
    ArvDevice* device = arv_gv_device_new(local, camera, &error);
    g_object_unref(local);
    g_object_unref(camera);
    if (device)
        arv_device_set_string_feature_value(device, "PixelFormat", entry, &error);
    if (error) {
        problem = error->message;
        g_error_free(error);
    }
    if (device)
        g_object_unref(device);
    return problem.empty() && device;
}

}  // namespace fakecam
