#pragma once

#include <array>
#include <cstdint>

namespace lxcam {

// Inter-frame intervals in a fixed amount of memory, however long the run: a log-linear
// histogram with 128 buckets per power of two. Below 128 ns every bucket holds one value; above,
// a bucket spans 1/128 of its power of two, so a quantile read from it lies within 1/256
// (0.4 %) of a value of that rank.
class IntervalHistogram {
public:
    static constexpr int kSubBucketBits = 7;
    static constexpr std::int64_t kSubBuckets = std::int64_t{1} << kSubBucketBits;
    // Values up to 2^63 - 1: powers 2^7 .. 2^62, each in kSubBuckets buckets, after the
    // kSubBuckets single values below 2^7.
    static constexpr std::size_t kBuckets =
        static_cast<std::size_t>(kSubBuckets + (63 - kSubBucketBits) * kSubBuckets);

    void add(std::int64_t ns);
    std::int64_t count() const { return m_count; }
    // The value of the rank-th smallest interval (0-based, below count()), as the middle of its
    // bucket.
    double valueAtRank(std::int64_t rank) const;
    double median() const;

    static std::size_t bucketOf(std::int64_t ns);
    static std::int64_t bucketLow(std::size_t bucket);
    static std::int64_t bucketWidth(std::size_t bucket);

private:
    std::array<std::uint64_t, kBuckets> m_buckets{};
    std::int64_t m_count = 0;
};

}  // namespace lxcam
