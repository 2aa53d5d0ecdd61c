// A shared library in a plug-in folder that is no camera module: it lacks both exports.

extern "C" __attribute__((visibility("default"))) int lxcam_not_a_camera_module() {
    return 0;
}
