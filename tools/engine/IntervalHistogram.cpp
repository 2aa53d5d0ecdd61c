#include "IntervalHistogram.h"

namespace lxcam {

// A negative interval (a clock that stepped back) counts as 0.
std::size_t IntervalHistogram::bucketOf(std::int64_t ns) {
    if (ns < kSubBuckets)
        return ns < 0 ? 0 : static_cast<std::size_t>(ns);
    const auto value = static_cast<std::uint64_t>(ns);
    const int power = 63 - __builtin_clzll(value);  // 2^power <= value, power >= kSubBucketBits
    const int shift = power - kSubBucketBits;
    const auto sub = static_cast<std::int64_t>(value >> shift) - kSubBuckets;  // 0 .. 127
    return static_cast<std::size_t>(kSubBuckets + shift * kSubBuckets + sub);
}

std::int64_t IntervalHistogram::bucketLow(std::size_t bucket) {
    const auto b = static_cast<std::int64_t>(bucket);
    if (b < kSubBuckets)
        return b;
    const std::int64_t shift = (b - kSubBuckets) / kSubBuckets;
    const std::int64_t sub = (b - kSubBuckets) % kSubBuckets;
    return (kSubBuckets + sub) << shift;
}

std::int64_t IntervalHistogram::bucketWidth(std::size_t bucket) {
    const auto b = static_cast<std::int64_t>(bucket);
    if (b < kSubBuckets)
        return 1;
    return std::int64_t{1} << ((b - kSubBuckets) / kSubBuckets);
}

void IntervalHistogram::add(std::int64_t ns) {
    ++m_buckets[bucketOf(ns)];
    ++m_count;
}

// The middle of the bucket that holds the rank: exact for the single-value buckets, at most
// half a bucket's width away otherwise.
double IntervalHistogram::valueAtRank(std::int64_t rank) const {
    std::uint64_t below = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
        below += m_buckets[b];
        if (below > static_cast<std::uint64_t>(rank))
            return static_cast<double>(bucketLow(b)) +
                   static_cast<double>(bucketWidth(b) - 1) / 2.0;
    }
    return 0.0;
}

// As the median of the values themselves: the middle rank, or the mean of the middle two for
// an even count. 0 when empty.
double IntervalHistogram::median() const {
    if (m_count == 0)
        return 0.0;
    const std::int64_t mid = m_count / 2;
    if (m_count % 2 == 1)
        return valueAtRank(mid);
    return (valueAtRank(mid - 1) + valueAtRank(mid)) / 2.0;
}

}  // namespace lxcam
