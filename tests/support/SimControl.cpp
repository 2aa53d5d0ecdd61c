#include "SimControl.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace lxtest {

MvSimDevice simDevice(const std::string& model, const std::string& serial, std::uint32_t transport,
                      std::uint32_t width, std::uint32_t height, std::uint32_t pixelType,
                      double frameRate) {
    MvSimDevice device;
    // Zeroing first pads short names with zero bytes; a name that fills its array is cut there and
    // gets no terminator.
    std::memset(&device, 0, sizeof(device));
    std::memcpy(device.model, model.data(), std::min(model.size(), sizeof(device.model)));
    std::memcpy(device.serial, serial.data(), std::min(serial.size(), sizeof(device.serial)));
    device.transport = transport;
    device.width = width;
    device.height = height;
    device.pixelType = pixelType;
    device.frameRate = frameRate;
    device.exposureMin = 15;
    device.exposureMax = 1000000;
    device.gainMin = 0;
    device.gainMax = 24;
    return device;
}

void setDevices(const std::vector<MvSimDevice>& devices) {
    MvSim_SetDevices(devices.data(), static_cast<std::uint32_t>(devices.size()));
}

std::vector<std::string> journal() {
    std::vector<std::string> lines;
    const std::uint32_t n = MvSim_JournalSize();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::vector<char> buf(512);
        std::uint32_t length =
            MvSim_JournalLine(i, buf.data(), static_cast<std::uint32_t>(buf.size()));
        // A length equal to the buffer size also counts as too long: 512 leads to a second call
        // with 513 bytes.
        if (length >= buf.size()) {
            buf.resize(length + 1);
            length = MvSim_JournalLine(i, buf.data(), static_cast<std::uint32_t>(buf.size()));
        }
        lines.emplace_back(buf.data(), length);
    }
    return lines;
}

MvSimCounters counters() {
    MvSimCounters c;
    MvSim_GetCounters(&c);
    return c;
}

bool waitStreamIdle(const char* serial, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint32_t idle = 0;
        if (MvSim_GetStreamIdle(serial, &idle) == MV_OK && idle == 1)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::uint32_t frameStamp(const unsigned char* data, std::uint32_t width,
                         std::uint32_t bytesPerPixel) {
    std::uint32_t stamp = 0;
    // Runs 32 times even for narrow rows, so pixel 0 ends at bit 31: with width 8 and only pixel 7
    // at 0xFF, the result is 1 << 24.
    for (std::uint32_t i = 0; i < 32; ++i) {
        const bool set = i < width && data[i * bytesPerPixel] == 0xFF;
        stamp = (stamp << 1) | (set ? 1u : 0u);
    }
    return stamp;
}

}  // namespace lxtest
