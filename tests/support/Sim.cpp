#include "Sim.h"

#include <algorithm>
#include <cstring>

namespace lxtest {

MvSimDevice simDevice(const std::string& model, const std::string& serial,
                      std::uint32_t transport, std::uint32_t width, std::uint32_t height,
                      std::uint32_t pixelType, double frameRate) {
    MvSimDevice device;
    std::memset(&device, 0, sizeof(device));
    std::memcpy(device.model, model.data(), std::min(model.size(), sizeof(device.model)));
    std::memcpy(device.serial, serial.data(), std::min(serial.size(), sizeof(device.serial)));
    device.transport = transport;
    device.width = width;
    device.height = height;
    device.pixelType = pixelType;
    device.frameRate = frameRate;
    device.exposureMin = 10;
    device.exposureMax = 100000;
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
        std::uint32_t length = MvSim_JournalLine(i, buf.data(), static_cast<std::uint32_t>(buf.size()));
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

std::uint32_t frameStamp(const unsigned char* data, std::int32_t width, std::int32_t bitsPerPixel) {
    const int bytesPerPixel = bitsPerPixel / 8;
    std::uint32_t stamp = 0;
    for (int i = 0; i < 32 && i < width; ++i) {
        stamp = (stamp << 1) | (data[i * bytesPerPixel] ? 1u : 0u);
    }
    return stamp;
}

void FrameRecorder::OnImageReady(ICameraObject* camera) {
    FrameSeen seen{camera,
                   camera->m_nFrameCount,
                   camera->m_nWidth,
                   camera->m_nHeight,
                   camera->m_nBitsPerPixel,
                   camera->m_ePixelFormat,
                   camera->m_pImageData,
                   frameStamp(camera->m_pImageData, camera->m_nWidth, camera->m_nBitsPerPixel)};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) ++m_whileClosed;
        m_frames.push_back(seen);
    }
    m_arrived.notify_all();
}

bool FrameRecorder::waitFor(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_frames.size() >= n; });
}

std::vector<FrameSeen> FrameRecorder::frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::size_t FrameRecorder::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

void FrameRecorder::setClosed(bool closed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = closed;
}

std::size_t FrameRecorder::framesWhileClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_whileClosed;
}

}  // namespace lxtest
