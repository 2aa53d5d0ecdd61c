// The summary's interval figures in bounded memory: the histogram's buckets, its median against
// the exact one, and the frame timing's median over every interval of a run longer than it stores.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "contract/CameraSettings.h"
#include "engine/FrameIntake.h"
#include "engine/FrameTiming.h"
#include "engine/IntervalHistogram.h"
#include "lxcam/Summary.h"
#include "tests/support/FakeCameraObject.h"

namespace {

using lxcam::IntervalHistogram;

double exactMedian(std::vector<std::int64_t> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1
               ? static_cast<double>(values[n / 2])
               : (static_cast<double>(values[n / 2 - 1]) + static_cast<double>(values[n / 2])) /
                     2.0;
}

TEST(IntervalHistogram, EveryValueFallsInABucketNarrowerThanA128thOfIt) {
    std::vector<std::int64_t> values{
        0, 1, 127, 128, 255, 256, 257, 1000, 16666667, std::numeric_limits<std::int64_t>::max()};
    for (int power = 8; power < 63; ++power) {
        const std::int64_t p = std::int64_t{1} << power;
        values.insert(values.end(), {p - 1, p, p + 1});
    }
    std::size_t previous = 0;
    std::int64_t previousValue = -1;
    std::sort(values.begin(), values.end());
    for (const std::int64_t v : values) {
        SCOPED_TRACE(v);
        const std::size_t b = IntervalHistogram::bucketOf(v);
        ASSERT_LT(b, IntervalHistogram::kBuckets);
        const std::int64_t low = IntervalHistogram::bucketLow(b);
        const std::int64_t width = IntervalHistogram::bucketWidth(b);
        EXPECT_LE(low, v);
        EXPECT_LE(v - low, width - 1);
        if (v < 256) {
            EXPECT_EQ(width, 1);  // exact below 256 ns
        } else {
            EXPECT_LE(width * 128, v);
        }
        if (previousValue >= 0 && v > previousValue) {
            EXPECT_GE(b, previous);  // buckets keep the order of the values
        }
        previous = b;
        previousValue = v;
    }
    EXPECT_EQ(IntervalHistogram::bucketOf(-5), 0u);
}

struct MedianRow {
    const char* name;
    std::vector<std::int64_t> (*values)();
};

void PrintTo(const MedianRow& row, std::ostream* os) {
    *os << row.name;
}

class HistogramMedian : public ::testing::TestWithParam<MedianRow> {};

// Within 1/256 of the exact median (the stated precision), min and max exact.
TEST_P(HistogramMedian, LiesWithinTheStatedPrecisionOfTheExactMedian) {
    const std::vector<std::int64_t> values = GetParam().values();
    IntervalHistogram histogram;
    for (const std::int64_t v : values) histogram.add(v);
    EXPECT_EQ(histogram.count(), static_cast<std::int64_t>(values.size()));
    const double exact = exactMedian(values);
    EXPECT_LE(std::abs(histogram.median() - exact), exact / 256.0 + 0.5)
        << "histogram " << histogram.median() << ", exact " << exact;

    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // Nothing stored: the histogram alone answers, between the exact ends.
    const lxcam::IntervalStats stats = lxcam::intervalStats({}, histogram, *lo, *hi);
    EXPECT_DOUBLE_EQ(stats.minMs, static_cast<double>(*lo) / 1e6);
    EXPECT_DOUBLE_EQ(stats.maxMs, static_cast<double>(*hi) / 1e6);
    EXPECT_LE(std::abs(stats.medianMs * 1e6 - exact), exact / 256.0 + 0.5);
}

std::vector<std::int64_t> steady60Hz() {
    return std::vector<std::int64_t>(1001, 16666667);
}
std::vector<std::int64_t> jittered1kHz() {
    std::mt19937 random(7);
    std::normal_distribution<double> jitter(1e6, 2e4);
    std::vector<std::int64_t> v(100000);
    for (auto& x : v) x = static_cast<std::int64_t>(jitter(random));
    return v;
}
// Frames of two rates, the median falling at the seam of the two groups.
std::vector<std::int64_t> twoRates() {
    std::vector<std::int64_t> v(5000, 1000000);
    v.insert(v.end(), 5000, 33333333);
    return v;
}
// An untimed camera: a few hundred nanoseconds apart, with a stall or two.
std::vector<std::int64_t> untimed() {
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int64_t> spread(180, 420);
    std::vector<std::int64_t> v(200001);
    for (auto& x : v) x = spread(random);
    v[10] = 15000000;
    v[20] = 40000000;
    return v;
}
std::vector<std::int64_t> spreadOverDecades() {
    std::vector<std::int64_t> v;
    for (std::int64_t x = 1; x < std::int64_t{1} << 40; x = x * 3 + 1) v.push_back(x);
    return v;
}
std::vector<std::int64_t> evenCountOfTwo() {
    return {1000000, 3000000};
}
// Frames stamped in the same nanosecond (a burst read out at once) are 0 apart.
std::vector<std::int64_t> mostlySimultaneous() {
    std::vector<std::int64_t> v(101, 0);
    v[0] = 5000000;
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Distributions, HistogramMedian,
    ::testing::Values(MedianRow{"Steady60Hz", steady60Hz}, MedianRow{"Jittered1kHz", jittered1kHz},
                      MedianRow{"TwoRates", twoRates}, MedianRow{"Untimed", untimed},
                      MedianRow{"SpreadOverDecades", spreadOverDecades},
                      MedianRow{"EvenCountOfTwo", evenCountOfTwo},
                      MedianRow{"MostlySimultaneous", mostlySimultaneous}),
    [](const ::testing::TestParamInfo<MedianRow>& p) { return std::string(p.param.name); });

TEST(IntervalHistogram, EmptyHasNoMedian) {
    EXPECT_EQ(IntervalHistogram().median(), 0.0);
    EXPECT_EQ(IntervalHistogram().count(), 0);
}

// A clock the test moves by hand.
std::int64_t g_nowNs = 0;
lxcam::Clock::time_point fakeNow() {
    return lxcam::Clock::time_point(std::chrono::nanoseconds(g_nowNs));
}

// A run longer than the stored intervals: the median covers all of them, not the first ones,
// and memory stays where it was.
TEST(FrameTiming, MedianCoversEveryIntervalOfALongRun) {
    CameraSettings settings;
    lxtest::FakeCameraObject camera(&settings);
    camera.frame(2, 1, GRAY8, 8);
    lxcam::FrameIntake::Config config;
    config.now = fakeNow;
    lxcam::FrameIntake recorder(config);
    lxcam::FrameTiming frames;
    recorder.add(frames);
    const std::int64_t stored = lxcam::FrameTiming::kMaxStoredIntervals;
    const std::int64_t later = stored + 5000;  // more than half of all intervals are 3 ms
    g_nowNs = 0;
    recorder.OnImageReady(&camera);
    for (std::int64_t i = 0; i < stored; ++i) {
        g_nowNs += 1000000;
        recorder.OnImageReady(&camera);
    }
    for (std::int64_t i = 0; i < later; ++i) {
        g_nowNs += 3000000;
        recorder.OnImageReady(&camera);
    }
    const lxcam::FrameTiming::Timing timing = frames.timing();
    EXPECT_EQ(timing.frames, 1 + stored + later);
    EXPECT_EQ(timing.intervalsNs.size(), static_cast<std::size_t>(stored));
    EXPECT_EQ(timing.histogram.count(), stored + later);
    const lxcam::IntervalStats stats = lxcam::intervalStats(
        timing.intervalsNs, timing.histogram, timing.minIntervalNs, timing.maxIntervalNs);
    EXPECT_NEAR(stats.medianMs, 3.0, 3.0 / 256);
    EXPECT_DOUBLE_EQ(stats.minMs, 1.0);
    EXPECT_DOUBLE_EQ(stats.maxMs, 3.0);
}

// While every interval is stored the median is exact, as before.
TEST(FrameTiming, ShortRunHasTheExactMedian) {
    IntervalHistogram histogram;
    const std::vector<std::int64_t> stored{1000001, 1000003, 1000002, 1000000};
    for (const std::int64_t v : stored) histogram.add(v);
    const lxcam::IntervalStats stats = lxcam::intervalStats(stored, histogram, 1000000, 1000003);
    EXPECT_DOUBLE_EQ(stats.medianMs, 1.0000015);
}

}  // namespace
