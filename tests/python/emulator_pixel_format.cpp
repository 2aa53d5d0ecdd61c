// emulator_pixel_format ENTRY: sets the PixelFormat of the GigE Vision camera emulator on
// 127.0.0.1 as a second controller would, then lets the camera go. Run only inside the private
// network namespace of with_fake_camera.sh.

#include <cstdio>
#include <string>

#include "tests/genicam/EmulatorPixelFormat.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: emulator_pixel_format ENTRY\n");
        return 2;
    }
    std::string problem;
    if (!fakecam::setEmulatorPixelFormat(argv[1], problem)) {
        std::fprintf(stderr, "emulator_pixel_format: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}
