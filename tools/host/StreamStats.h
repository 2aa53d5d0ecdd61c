#pragma once

#include <cstdint>

namespace lxcam {

// A stream's own counts, where the SDK tells them (the stand-in does).
struct StreamStats {
    std::int64_t completed = 0;
    std::int64_t incomplete = 0;
    std::int64_t underruns = 0;
    std::int64_t missingPackets = 0;
    std::int64_t resentPackets = 0;
    std::int64_t frameGaps = 0;
};

}  // namespace lxcam
