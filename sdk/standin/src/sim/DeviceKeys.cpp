#include "DeviceKeys.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mvsim::sim {

std::string trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// A text of the file as an error message shows it: bytes outside printable ASCII as \xNN (a
// zero byte or a terminal escape would cut or garble the message) and at most 64 bytes of it.
std::string shown(const std::string& text) {
    constexpr size_t kMaxShown = 64;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte <= 0x7E) {
            out += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
            out += escaped;
        }
    }
    if (text.size() > kMaxShown)
        out += "...";
    return out;
}

namespace {

bool parseUnsigned(const std::string& text, uint32_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// In the C locale whatever the host's: a host's QCoreApplication may have set a locale that
// writes "2,5".
bool parseReal(const std::string& text, double& value) {
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    return !text.empty() && error == std::errc() && end == last;
}

bool parsePixelType(const std::string& text, uint32_t& value) {
    struct Name {
        const char* name;
        uint32_t code;
    };
    static const Name names[] = {
        {"mono8", MV_PIXEL_MONO8},        {"mono10", MV_PIXEL_MONO10},
        {"mono12", MV_PIXEL_MONO12},      {"mono16", MV_PIXEL_MONO16},
        {"bayerrg8", MV_PIXEL_BAYER_RG8}, {"bayerrg16", MV_PIXEL_BAYER_RG16},
        {"rgb8", MV_PIXEL_RGB8_PACKED},   {"rgb8_packed", MV_PIXEL_RGB8_PACKED},
        {"bgr8", MV_PIXEL_BGR8_PACKED},   {"bgr8_packed", MV_PIXEL_BGR8_PACKED},
        {"rgba8", MV_PIXEL_RGBA8_PACKED}, {"rgba8_packed", MV_PIXEL_RGBA8_PACKED},
        {"bgra8", MV_PIXEL_BGRA8_PACKED}, {"bgra8_packed", MV_PIXEL_BGRA8_PACKED},
        {"rgb16", MV_PIXEL_RGB16_PACKED}, {"rgb16_packed", MV_PIXEL_RGB16_PACKED},
    };
    const std::string key = lower(text);
    for (const Name& n : names) {
        if (key == n.name) {
            value = n.code;
            return true;
        }
    }
    return parseUnsigned(text, value);
}

}  // namespace

// Fills one field of the camera being read. Answers what is wrong with the value (the caller
// names the key and its line), empty on success.
std::string setField(MvSimDevice& d, const std::string& key, const std::string& value) {
    uint32_t u = 0;
    double r = 0;
    if (key == "model" || key == "serial") {
        char* field = key == "model" ? d.model : d.serial;
        const size_t room = key == "model" ? sizeof(d.model) : sizeof(d.serial);
        if (value.empty())
            return "is empty";
        if (value.size() > room)
            return "is longer than " + std::to_string(room) + " bytes";
        std::memset(field, 0, room);
        std::memcpy(field, value.data(), value.size());
        return {};
    }
    if (key == "transport") {
        const std::string t = lower(value);
        if (t == "gige") {
            d.transport = MVSIM_TRANSPORT_GIGE;
        } else if (t == "usb") {
            d.transport = MVSIM_TRANSPORT_USB;
        } else {
            return "must be gige or usb";
        }
        return {};
    }
    if (key == "width" || key == "height") {
        if (!parseUnsigned(value, u))
            return "is not a whole number";
        (key == "width" ? d.width : d.height) = u;
        return {};
    }
    if (key == "pixel_type") {
        if (!parsePixelType(value, u))
            return "unknown pixel type '" + shown(value) + "'";
        d.pixelType = u;
        return {};
    }
    if (key == "trigger_line") {
        if (value.size() > sizeof(d.triggerLine))
            return "is longer than " + std::to_string(sizeof(d.triggerLine)) + " bytes";
        std::memset(d.triggerLine, 0, sizeof(d.triggerLine));
        std::memcpy(d.triggerLine, value.data(), value.size());
        return {};
    }
    if (key == "frame_rate" || key == "pixel_clock") {
        if (!parseReal(value, r))
            return "is not a number";
        (key == "frame_rate" ? d.frameRate : d.pixelClock) = r;
        return {};
    }
    float* real = key == "exposure_min"   ? &d.exposureMin
                  : key == "exposure_max" ? &d.exposureMax
                  : key == "gain_min"     ? &d.gainMin
                  : key == "gain_max"     ? &d.gainMax
                                          : nullptr;
    if (real == nullptr)
        return "unknown key";
    if (!parseReal(value, r))
        return "is not a number";
    *real = static_cast<float>(r);
    return {};
}

}  // namespace mvsim::sim
