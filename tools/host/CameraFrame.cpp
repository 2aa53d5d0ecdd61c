#include "CameraFrame.h"

#include "contract/ICameraObject.h"

namespace lxcam {

// The frame fields the camera object announces for the frame it lends in OnImageReady.
FrameFormat announcedFormat(const ICameraObject& camera) {
    return {camera.m_nWidth, camera.m_nHeight, camera.m_nBitsPerPixel, camera.m_ePixelFormat};
}

// The bytes copyFrame would copy: zero when the announced format describes no frame, claims
// more than kMaxFrameBytes, or there are no pixels.
std::uint64_t copyableBytes(const ICameraObject& camera) {
    const std::uint64_t size = frameByteCount(announcedFormat(camera));
    if (size > kMaxFrameBytes || camera.m_pImageData == nullptr)
        return 0;
    return size;
}

// Copies the announced frame out of the SDK's buffer into into, reusing its storage; call it
// inside OnImageReady, while the buffer is lent. into.format is the announced format either
// way, and so are its frame count and its arrival (now, on the monotonic clock); when
// copyableBytes is zero, into.bytes is emptied and the answer is false. into.index is left to
// the caller.
bool copyFrame(const ICameraObject& camera, FrameCopy& into) {
    into.format = announcedFormat(camera);
    into.moduleFrameCount = camera.m_nFrameCount;
    into.arrival = std::chrono::steady_clock::now();
    const std::uint64_t size = copyableBytes(camera);
    if (size == 0) {
        into.bytes.clear();
        return false;
    }
    // assign, not resize and memcpy: new storage is written once, never zero-filled first.
    const unsigned char* pixels = camera.m_pImageData;
    into.bytes.assign(pixels, pixels + size);
    return true;
}

}  // namespace lxcam
