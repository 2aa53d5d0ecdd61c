#pragma once
// What the tests know of arv-fake-gv-camera-0.8, which with_fake_camera.sh starts on
// 127.0.0.1 with the serial number it exports as LXCAM_FAKE_SERIAL.

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fakecam {

constexpr const char* kModel = "Fake";
constexpr std::uint32_t kWidth = 512, kHeight = 512;
constexpr float kExposureMin = 10, kExposureMax = 1e7;  // ExposureTimeAbs, microseconds
constexpr float kGainMin = 0, kGainMax = 10;            // GainRaw
// The emulator's acquisition register: AcquisitionStart writes 1 there, AcquisitionStop 0.
constexpr std::uint32_t kAcquisitionRegister = 0x124;

inline std::string serial() {
    const char* value = std::getenv("LXCAM_FAKE_SERIAL");
    return value ? value : "";
}

// Stream packets the emulator drops per thousand (it resends none).
inline int lostRatio() {
    const char* value = std::getenv("LXCAM_FAKE_LOST_RATIO");
    return value ? std::atoi(value) : 0;
}

// The emulator's diagonal ramp at its default exposure and gain: pixel (x, y) of frame f is
// (x + y + f) mod 255, so every pixel follows from the first one.
inline bool matchesPattern(const unsigned char* data, std::uint32_t width, std::uint32_t height) {
    const unsigned first = data[0];
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (data[y * width + x] != (first + x + y) % 255)
                return false;
    return true;
}

// The same ramp in Mono16: sample (x, y) of a frame is (first + 256 (x + y)) mod 65535, where
// first is the frame's sample (0, 0). sample(x, y) reads one sample of the frame.
template <typename Sample>
bool followsRamp16(Sample sample, std::uint32_t width, std::uint32_t height) {
    const unsigned first = sample(0, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (sample(x, y) != (first + 256 * (x + y)) % 65535)
                return false;
    return true;
}

}  // namespace fakecam
