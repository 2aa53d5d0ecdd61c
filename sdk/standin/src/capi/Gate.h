#pragma once
// The callback gate of one handle: the only way frames reach the host's callback.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "MvCameraControl.h"

namespace mvsim::capi {

class Gate {
public:
    void setCallback(MvImageCallback callback, void* user);
    void open();
    void close();
    void drain();
    void deliver(unsigned char* data, MvFrameOutInfo* info);

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    MvImageCallback m_callback = nullptr;
    void* m_user = nullptr;
    bool m_open = false;
    uint32_t m_inFlight = 0;
    uint32_t m_draining = 0;
};

}  // namespace mvsim::capi
