// emulator_pixel_format ENTRY: sets the PixelFormat of the GigE Vision camera emulator on
// 127.0.0.1 as a second controller would, then lets the camera go. Run only inside the private
// network namespace of with_fake_camera.sh.

#include <arv.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: emulator_pixel_format ENTRY\n");
        return 2;
    }
    GInetAddress* local = g_inet_address_new_from_string("127.0.0.1");
    GInetAddress* camera = g_inet_address_new_from_string("127.0.0.1");
    GError* error = nullptr;
    ArvDevice* device = arv_gv_device_new(local, camera, &error);
    g_object_unref(local);
    g_object_unref(camera);
    if (device)
        arv_device_set_string_feature_value(device, "PixelFormat", argv[1], &error);
    if (device)
        g_object_unref(device);
    if (error) {
        std::fprintf(stderr, "emulator_pixel_format: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    return device ? 0 : 1;
}
