#pragma once

#include <chrono>
#include <cstdint>

class ICameraObject;

namespace lxcam {

// What takes frames inside OnImageReady, while the SDK's buffer is lent. offer() must not wait
// for anything slow (a disk, an encoder): it copies what it keeps and returns.
class LentFrameTaker {
public:
    virtual ~LentFrameTaker() = default;
    // frame: 1 for the first frame the host received; arrival: when OnImageReady began.
    virtual void offer(const ICameraObject& camera, std::int64_t frame,
                       std::chrono::steady_clock::time_point arrival) = 0;
};

}  // namespace lxcam
