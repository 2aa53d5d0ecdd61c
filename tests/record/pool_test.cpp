// The frame pool over a long recording and when the system's memory is gone: a buffer given
// back is used again, never kept twice, and a buffer that cannot be had is a dropped frame.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FailingAllocation.h"
#include "LentFrame.h"
#include "RecordingDir.h"
#include "record/FramePool.h"
#include "record/Recording.h"

namespace {

using lxcam::FrameCopy;
using lxcam::FramePool;
using lxcam::test::FailingAllocation;
using lxcam::test::LentFrame;

// Frame after frame, one buffer goes out and comes back: the pool keeps that one buffer, however
// long the recording, and two frames in flight keep two.
TEST(FramePool, KeepsEachFreeBufferOnce) {
    FramePool pool(1000);
    for (int n = 0; n < 1000; ++n) {
        std::optional<FrameCopy> buffer = pool.take(100);
        ASSERT_TRUE(buffer) << n;
        pool.give(std::move(*buffer));
    }
    EXPECT_EQ(pool.freeBuffers(), 1u);
    for (int n = 0; n < 1000; ++n) {
        std::optional<FrameCopy> a = pool.take(100);
        std::optional<FrameCopy> b = pool.take(100);
        ASSERT_TRUE(a && b) << n;
        pool.give(std::move(*a));
        pool.give(std::move(*b));
    }
    EXPECT_EQ(pool.freeBuffers(), 2u);
    EXPECT_EQ(pool.inUse(), 0u);
}

// A buffer the system has no memory for is nothing taken: no exception, nothing counted
// against the limit, and the next take once memory is back has the whole limit.
TEST(FramePool, ABufferWithoutMemoryIsNone) {
    FramePool pool(4096);
    {
        FailingAllocation noMemory(1000);
        EXPECT_FALSE(pool.take(1000));
    }
    EXPECT_EQ(pool.inUse(), 0u);
    std::optional<FrameCopy> whole = pool.take(4096);
    ASSERT_TRUE(whole);
    EXPECT_EQ(pool.inUse(), 4096u);
}

// During a recording, a frame whose buffer cannot be had is dropped and counted like a frame
// that found the pool full; the frames before and after it are recorded.
TEST(RecordingPool, AFrameWithoutMemoryIsDropped) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<lxcam::Recording> recording = lxcam::test::startIn(dir, {});
    ASSERT_TRUE(recording);
    LentFrame small(GRAY8, 8, 8, 8);
    LentFrame large(GRAY8, 8, 64, 64);  // 4096 bytes: no free buffer of the small ones fits
    small.fill(1);
    recording->offer(small, 1, std::chrono::steady_clock::now());
    large.fill(2);
    {
        FailingAllocation noMemory(4096);
        recording->offer(large, 2, std::chrono::steady_clock::now());
    }
    small.fill(3);
    recording->offer(small, 3, std::chrono::steady_clock::now());
    const lxcam::RecordingStatus status = recording->finish();
    EXPECT_TRUE(status.error.isEmpty()) << status.error.toStdString();
    EXPECT_EQ(status.recorded, 2);
    EXPECT_EQ(status.dropped, 1);
    EXPECT_EQ(status.firstDropped, std::vector<std::int64_t>{2});
    const std::vector<QJsonObject> index = lxcam::test::indexOf(dir);
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].value(QStringLiteral("frame")).toInt(), 1);
    EXPECT_EQ(index[1].value(QStringLiteral("frame")).toInt(), 3);
}

}  // namespace
