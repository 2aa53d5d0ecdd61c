#include "IntervalStats.h"

#include <algorithm>

namespace lxcam {

// Min and max come from the caller (they cover every interval); the median is taken over the
// stored intervals, the mean of the middle two for an even count.
IntervalStats intervalStats(std::vector<std::int64_t> intervalsNs, std::int64_t minNs,
                            std::int64_t maxNs) {
    IntervalStats stats;
    stats.minMs = static_cast<double>(minNs) / 1e6;
    stats.maxMs = static_cast<double>(maxNs) / 1e6;
    if (intervalsNs.empty())
        return stats;
    const std::size_t mid = intervalsNs.size() / 2;
    std::nth_element(intervalsNs.begin(), intervalsNs.begin() + static_cast<std::ptrdiff_t>(mid),
                     intervalsNs.end());
    double median = static_cast<double>(intervalsNs[mid]);
    if (intervalsNs.size() % 2 == 0) {
        const auto below = std::max_element(intervalsNs.begin(),
                                            intervalsNs.begin() + static_cast<std::ptrdiff_t>(mid));
        median = (median + static_cast<double>(*below)) / 2;
    }
    stats.medianMs = median / 1e6;
    return stats;
}

// The median over every interval: exact from the stored ones while they are all of them, else
// from the histogram (within 0.4 %), kept between the exact min and max.
IntervalStats intervalStats(const std::vector<std::int64_t>& storedNs,
                            const IntervalHistogram& every, std::int64_t minNs,
                            std::int64_t maxNs) {
    if (every.count() <= static_cast<std::int64_t>(storedNs.size()))
        return intervalStats(storedNs, minNs, maxNs);
    IntervalStats stats = intervalStats({}, minNs, maxNs);
    const double median =
        std::clamp(every.median(), static_cast<double>(minNs), static_cast<double>(maxNs));
    stats.medianMs = median / 1e6;
    return stats;
}

}  // namespace lxcam
