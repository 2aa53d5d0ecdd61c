#pragma once

#include <cstdint>
#include <vector>

#include "IntervalHistogram.h"

namespace lxcam {

// Intervals kept as they are, for an exact median of a run that short; beyond them the median
// comes from the histogram of every interval, and the memory grows no further.
constexpr std::size_t kMaxStoredIntervals = std::size_t{1} << 16;

struct IntervalStats {
    double minMs = 0;
    double medianMs = 0;
    double maxMs = 0;
};

IntervalStats intervalStats(std::vector<std::int64_t> intervalsNs, std::int64_t minNs,
                            std::int64_t maxNs);
IntervalStats intervalStats(const std::vector<std::int64_t>& storedNs,
                            const IntervalHistogram& every, std::int64_t minNs, std::int64_t maxNs);

}  // namespace lxcam
