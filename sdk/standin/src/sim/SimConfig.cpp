#include "SimConfig.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "FramePattern.h"

namespace mvsim::sim {

namespace {

MvSimDevice makeDevice(const char* model, const char* serial, uint32_t transport, uint32_t width,
                       uint32_t height, uint32_t pixelType) {
    MvSimDevice d;
    std::memset(&d, 0, sizeof(d));
    std::strncpy(d.model, model, sizeof(d.model));
    std::strncpy(d.serial, serial, sizeof(d.serial));
    d.transport = transport;
    d.width = width;
    d.height = height;
    d.pixelType = pixelType;
    d.frameRate = 60;
    d.exposureMin = 15;
    d.exposureMax = 1000000;
    d.gainMin = 0;
    d.gainMax = 24;
    return d;
}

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

// Fills one field of the camera being read; empty answer on success.
std::string setField(MvSimDevice& d, const std::string& key, const std::string& value) {
    uint32_t u = 0;
    double r = 0;
    if (key == "model" || key == "serial") {
        char* field = key == "model" ? d.model : d.serial;
        const size_t room = key == "model" ? sizeof(d.model) : sizeof(d.serial);
        if (value.empty())
            return key + " is empty";
        if (value.size() > room) {
            return key + " is longer than " + std::to_string(room) + " bytes";
        }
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
            return "transport must be gige or usb";
        }
        return {};
    }
    if (key == "width" || key == "height") {
        if (!parseUnsigned(value, u))
            return key + " is not a whole number";
        (key == "width" ? d.width : d.height) = u;
        return {};
    }
    if (key == "pixel_type") {
        if (!parsePixelType(value, u))
            return "unknown pixel_type '" + value + "'";
        d.pixelType = u;
        return {};
    }
    if (key == "frame_rate") {
        if (!parseReal(value, r))
            return "frame_rate is not a number";
        d.frameRate = r;
        return {};
    }
    float* real = key == "exposure_min"   ? &d.exposureMin
                  : key == "exposure_max" ? &d.exposureMax
                  : key == "gain_min"     ? &d.gainMin
                  : key == "gain_max"     ? &d.gainMax
                                          : nullptr;
    if (real == nullptr)
        return "unknown key '" + key + "'";
    if (!parseReal(value, r))
        return key + " is not a number";
    *real = static_cast<float>(r);
    return {};
}

}  // namespace

std::vector<MvSimDevice> builtInDevices() {
    return {makeDevice("SimCam-GE1280M", "SIM-GE-0001", MVSIM_TRANSPORT_GIGE, 1280, 1024,
                       MV_PIXEL_MONO8),
            makeDevice("SimCam-U3640C", "SIM-U3-0002", MVSIM_TRANSPORT_USB, 640, 480,
                       MV_PIXEL_RGB8_PACKED)};
}

std::string checkDevice(const MvSimDevice& d) {
    if (d.transport != MVSIM_TRANSPORT_GIGE && d.transport != MVSIM_TRANSPORT_USB) {
        return "transport is neither GigE nor USB";
    }
    if (d.width < 1 || d.width > 65535 || d.height < 1 || d.height > 65535) {
        return "width and height must lie in 1 .. 65535";
    }
    if (!isSimulatedPixelType(d.pixelType)) {
        return "pixel type is none of Mono8, Mono10, Mono12, Mono16, BayerRG8, BayerRG16, RGB8, "
               "BGR8, RGBA8, BGRA8, RGB16";
    }
    if (!(d.frameRate >= 0) || std::isinf(d.frameRate)) {
        return "frame rate must be 0 or a positive number";
    }
    return {};
}

bool parseDeviceFile(const std::string& text, std::vector<MvSimDevice>& devices,
                     std::string& error) {
    static const char* const required[] = {"model", "serial", "transport",
                                           "width", "height", "pixel_type"};
    std::vector<MvSimDevice> result;
    std::vector<std::string> seen;  // keys of the current section
    int sectionLine = 0;

    auto finishSection = [&]() -> bool {
        if (sectionLine == 0)
            return true;
        for (const char* key : required) {
            bool found = false;
            for (const std::string& s : seen) found = found || s == key;
            if (!found) {
                error = "line " + std::to_string(sectionLine) + ": [camera] without " + key;
                return false;
            }
        }
        const std::string problem = checkDevice(result.back());
        if (!problem.empty()) {
            error = "line " + std::to_string(sectionLine) + ": " + problem;
            return false;
        }
        return true;
    };

    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (line.front() == '[') {
            if (line.back() != ']' || lower(trim(line.substr(1, line.size() - 2))) != "camera") {
                error = where + "only [camera] sections are known";
                return false;
            }
            if (!finishSection())
                return false;
            result.push_back(builtInDevices().front());
            std::memset(result.back().model, 0, sizeof(result.back().model));
            std::memset(result.back().serial, 0, sizeof(result.back().serial));
            seen.clear();
            sectionLine = lineNo;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = where + "expected key = value";
            return false;
        }
        if (sectionLine == 0) {
            error = where + "key outside a [camera] section";
            return false;
        }
        const std::string key = lower(trim(line.substr(0, eq)));
        for (const std::string& s : seen) {
            if (s == key) {
                error = where + key + " given twice";
                return false;
            }
        }
        const std::string problem = setField(result.back(), key, trim(line.substr(eq + 1)));
        if (!problem.empty()) {
            error = where + problem;
            return false;
        }
        seen.push_back(key);
    }
    if (!finishSection())
        return false;
    devices = std::move(result);
    return true;
}

std::vector<MvSimDevice> configuredDevices() {
    const char* path = std::getenv("MVSIM_DEVICES");
    if (path == nullptr || *path == '\0')
        return builtInDevices();
    std::ifstream file(path, std::ios::binary);
    std::string error;
    std::vector<MvSimDevice> devices;
    if (!file) {
        error = "cannot read the file";
    } else {
        std::ostringstream text;
        text << file.rdbuf();
        if (parseDeviceFile(text.str(), devices, error))
            return devices;
    }
    std::fprintf(stderr,
                 "MvCameraControl stand-in: MVSIM_DEVICES=%s: %s; using the built-in cameras\n",
                 path, error.c_str());
    return builtInDevices();
}

}  // namespace mvsim::sim
