// The progress line's text: the grab's figures, and a recording's frames, MB/s and pool.

#include <gtest/gtest.h>

#include "lxcam/CommandParts.h"
#include "lxcam/Progress.h"

namespace {

TEST(ProgressText, RatesOverTheTimeSoFarFromTheFirstDraw) {
    const struct {
        const char* name;
        std::int64_t frames;
        double seconds;
        std::optional<std::int64_t> triggers;
        const char* text;
    } rows[] = {
        {"NoTimeYet", 0, 0.0, std::nullopt, "frames 0  fps 0.0  elapsed 0.0 s"},
        {"WithinTheFirstSecond", 15, 0.25, std::nullopt, "frames 15  fps 60.0  elapsed 0.2 s"},
        {"Later", 120, 2.0, 121, "frames 120  fps 60.0  elapsed 2.0 s  triggers 121"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(lxcam::progressText(row.frames, row.seconds, row.triggers), row.text) << row.name;
}

// MB/s from the first draw on, also within the first second and for a recording shorter than
// one; the pool's fill as a percentage of its size.
TEST(ProgressText, ARecordingShowsItsRateFromTheStart) {
    const struct {
        const char* name;
        std::int64_t recorded;
        std::uint64_t bytes, inUse, pool;
        double seconds;
        const char* text;
    } rows[] = {
        {"NoTimeYet", 0, 0, 0, 1000, 0.0, "  recorded 0  0.0 MB/s  pool 0 %"},
        {"AQuarterSecondIn", 15, 13'000'000, 250, 1000, 0.25,
         "  recorded 15  52.0 MB/s  pool 25 %"},
        {"HalfASecondIn", 30, 26'000'000, 1000, 1000, 0.5, "  recorded 30  52.0 MB/s  pool 100 %"},
        {"Later", 120, 104'000'000, 0, 1000, 2.0, "  recorded 120  52.0 MB/s  pool 0 %"},
        {"PoolNotKnown", 1, 1'000'000, 5, 0, 1.0, "  recorded 1  1.0 MB/s  pool 0 %"},
    };
    for (const auto& row : rows) {
        lxcam::RecordingStatus status;
        status.recorded = row.recorded;
        status.bytesWritten = row.bytes;
        status.poolInUse = row.inUse;
        status.poolBytes = row.pool;
        EXPECT_EQ(lxcam::recordingProgress(status, row.seconds), row.text) << row.name;
    }
}

}  // namespace
