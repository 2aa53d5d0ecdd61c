#pragma once

#include <cstdint>

#include "FrameImage.h"

class ICameraObject;

namespace lxcam {

// A frame claiming more than this is taken as a broken announcement, not copied: the tools
// must not allocate gigabytes on the SDK's thread.
constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{1} << 30;

FrameFormat announcedFormat(const ICameraObject& camera);
std::uint64_t copyableBytes(const ICameraObject& camera);
bool copyFrame(const ICameraObject& camera, FrameCopy& into);

}  // namespace lxcam
