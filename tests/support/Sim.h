#pragma once
// Test helpers over the stand-in's control interface and a collecting host callback.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Arrivals.h"
#include "SimControl.h"
#include "contract/ICameraCallback.h"
#include "contract/ICameraObject.h"

namespace lxtest {

// What the host sees of one frame inside OnImageReady.
struct FrameSeen {
    ICameraObject* camera;
    std::int32_t frameCount, width, height, bitsPerPixel;
    PixelFormat format;
    const unsigned char* data;
    std::uint32_t stamp;
};

// The host's callback in tests of the module: what it saw of every frame, and a wait for them.
class FrameCollector : public ICameraCallback {
public:
    void OnImageReady(ICameraObject* camera) override;
    // Waits until at least n frames arrived; false on timeout.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = kPatience) {
        return m_frames.waitFor(n, timeout);
    }
    std::vector<FrameSeen> frames() const { return m_frames.all(); }
    std::size_t count() const { return m_frames.count(); }
    // Frames that arrived while closed() was set: none may arrive once close has returned.
    void setClosed(bool closed) { m_frames.setClosed(closed); }
    std::size_t framesWhileClosed() const { return m_frames.whileClosed(); }

private:
    Arrivals<FrameSeen> m_frames;
};

}  // namespace lxtest
