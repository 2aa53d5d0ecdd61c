#pragma once
// What the lxcamsrc tests check of a buffer: the frame number the stand-in stamps into row 0,
// and whether every row below holds the test pattern's diagonal gradient where it belongs.

#include <gst/gst.h>

#include <cstdint>
#include <ostream>

namespace lxtest {

constexpr std::uint32_t kWidth = 66;  // RGB rows of 198 bytes: GStreamer's stride is 200
constexpr std::uint32_t kHeight = 48;

struct Layout {
    const char* name;
    std::uint32_t pixelType;
    const char* format;
    int pixelBytes;
    int redOffset;  // of the red (or grey) sample's low byte in a pixel
};

// Named rows in the tests' names.
inline void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

struct Pulled {
    std::uint32_t stamp = 0;
    guint64 offset = 0;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    bool whole = true;
    bool discont = false;
    int maxSample = 0;
};

Pulled inspect(GstSample* sample, const Layout& layout);

}  // namespace lxtest
