#pragma once
// Test helpers over the stand-in's control interface and a recording host callback.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ICameraCallback.h"
#include "ICameraObject.h"
#include "MvSimControl.h"

namespace lxtest {

MvSimDevice simDevice(const std::string& model, const std::string& serial,
                      std::uint32_t transport = MVSIM_TRANSPORT_GIGE, std::uint32_t width = 64,
                      std::uint32_t height = 48, std::uint32_t pixelType = MV_PIXEL_MONO8,
                      double frameRate = 0);
void setDevices(const std::vector<MvSimDevice>& devices);
std::vector<std::string> journal();
MvSimCounters counters();

// The frame number the stand-in stamps into row 0 of every frame.
std::uint32_t frameStamp(const unsigned char* data, std::int32_t width, std::int32_t bitsPerPixel);

// What the host sees of one frame inside OnImageReady.
struct FrameSeen {
    ICameraObject* camera;
    std::int32_t frameCount, width, height, bitsPerPixel;
    PixelFormat format;
    const unsigned char* data;
    std::uint32_t stamp;
};

class FrameRecorder : public ICameraCallback {
public:
    void OnImageReady(ICameraObject* camera) override;
    // Waits until at least n frames arrived; false on timeout.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::vector<FrameSeen> frames() const;
    std::size_t count() const;
    // Frames that arrived while closed() was set: none may arrive once close has returned.
    void setClosed(bool closed);
    std::size_t framesWhileClosed() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<FrameSeen> m_frames;
    bool m_closed = false;
    std::size_t m_whileClosed = 0;
};

}  // namespace lxtest
