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
#include "SimControl.h"

namespace lxtest {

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
