// The frame queue a host fills inside OnImageReady and empties on a thread of its own.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/CameraFrame.h"

#include "contract/CameraSettings.h"
#include "host/FrameQueue.h"
#include "tests/support/FakeCameraObject.h"

namespace {

using namespace std::chrono_literals;

// A camera that announces 4 x 2 GRAY8 frames (up to 64 bytes when a test widens them).
class CountingCamera final : public lxtest::FakeCameraObject {
public:
    explicit CountingCamera(CameraSettings* settings) : FakeCameraObject(settings) {
        frame(4, 2, GRAY8, 8, 64);
    }
};

// One frame whose every byte is its number.
void deliver(lxtest::FakeCameraObject& camera, lxcam::FrameQueue& queue, unsigned char number) {
    camera.pixels().assign(camera.pixels().size(), number);
    camera.deliver(queue);
}

TEST(FrameQueue, AFullQueueDropsTheOldestAndCountsEveryFrame) {
    CameraSettings settings;
    CountingCamera camera(&settings);
    lxcam::FrameQueue queue(3);
    for (unsigned char n = 1; n <= 5; ++n) deliver(camera, queue, n);
    std::vector<std::int64_t> indexes;
    while (lxcam::FrameQueue::Frame frame = queue.pop(0ms)) {
        indexes.push_back(frame->index);
        EXPECT_EQ(frame->bytes,
                  std::vector<unsigned char>(8, static_cast<unsigned char>(frame->index)));
        EXPECT_EQ(frame->format.pixelFormat, GRAY8);
    }
    EXPECT_EQ(indexes, (std::vector<std::int64_t>{3, 4, 5}));
    const lxcam::FrameQueue::Counts counts = queue.counts();
    EXPECT_EQ(counts.received, 5);
    EXPECT_EQ(counts.delivered, 3);
    EXPECT_EQ(counts.dropped, 2);

    deliver(camera, queue, 6);
    deliver(camera, queue, 7);
    queue.clear();  // what is queued counts as dropped
    EXPECT_FALSE(queue.pop(0ms));
    EXPECT_EQ(queue.counts().dropped, 4);
    EXPECT_EQ(queue.counts().received, 7);
}

TEST(FrameQueue, AQueueOfNoFramesHoldsOne) {
    CameraSettings settings;
    CountingCamera camera(&settings);
    lxcam::FrameQueue queue(0);
    EXPECT_EQ(queue.capacity(), 1u);
    deliver(camera, queue, 1);
    deliver(camera, queue, 2);
    EXPECT_EQ(queue.pop(0ms)->index, 2);
    EXPECT_EQ(queue.counts().dropped, 1);
}

// A steady stream, each frame let go before the next: the buffer of the first (a larger frame,
// whose storage a new buffer would not have) serves them all, however long.
TEST(FrameQueue, AStreamTakenFrameByFrameReusesOneBuffer) {
    CameraSettings settings;
    CountingCamera camera(&settings);
    lxcam::FrameQueue queue(1);
    camera.m_nHeight = 16;
    deliver(camera, queue, 1);
    EXPECT_EQ(queue.pop(0ms)->bytes.size(), 64u);
    camera.m_nHeight = 2;
    for (unsigned char n = 2; n < 50; ++n) {
        deliver(camera, queue, n);
        const lxcam::FrameQueue::Frame frame = queue.pop(0ms);
        EXPECT_EQ(frame->bytes.size(), 8u);
        EXPECT_GE(frame->bytes.capacity(), 64u) << "frame " << int{n};
    }
}

TEST(FrameQueue, BuffersComeBackToThePoolAndOutliveTheQueue) {
    CameraSettings settings;
    CountingCamera camera(&settings);
    lxcam::FrameQueue::Frame kept;
    {
        lxcam::FrameQueue queue(1);
        deliver(camera, queue, 1);
        const unsigned char* first = queue.pop(0ms)->bytes.data();  // released at once
        deliver(camera, queue, 2);
        kept = queue.pop(0ms);
        EXPECT_EQ(kept->bytes.data(), first);  // the same buffer again
        deliver(camera, queue, 3);
    }
    // The queue is gone; its frame keeps its pixels and is freed when let go.
    EXPECT_EQ(kept->index, 2);
    EXPECT_EQ(kept->bytes[0], 2);
    kept.reset();
}

// One thread delivers while another takes: every frame is either delivered or dropped, the
// delivered ones in order, none twice (and, under ThreadSanitizer, without a race).
TEST(FrameQueue, AProducerAndAConsumerThreadAccountForEveryFrame) {
    CameraSettings settings;
    CountingCamera camera(&settings);
    lxcam::FrameQueue queue(4);
    constexpr int kFrames = 2000;
    std::thread producer([&] {
        for (int n = 1; n <= kFrames; ++n) deliver(camera, queue, static_cast<unsigned char>(n));
    });
    std::vector<std::int64_t> taken;
    for (;;) {
        if (lxcam::FrameQueue::Frame frame = queue.pop(10ms)) {
            EXPECT_EQ(frame->bytes[0], static_cast<unsigned char>(frame->index));
            taken.push_back(frame->index);
        } else if (queue.counts().received == kFrames) {
            break;
        }
    }
    producer.join();
    const lxcam::FrameQueue::Counts counts = queue.counts();
    EXPECT_EQ(counts.received, kFrames);
    EXPECT_EQ(counts.delivered + counts.dropped, kFrames);
    EXPECT_EQ(static_cast<std::int64_t>(taken.size()), counts.delivered);
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
    EXPECT_EQ(std::set<std::int64_t>(taken.begin(), taken.end()).size(), taken.size());
    EXPECT_EQ(taken.back(), kFrames);
}

// Each row: the queue's bounds, then what happens to it in turn (a number of rows: a 4 x rows
// frame delivered, 4 bytes a row; kPop: one frame taken; kClear: the queue cleared), and what
// is left queued and counted as dropped.
constexpr int kPop = 0;
constexpr int kClear = -1;
struct ByteBoundRow {
    const char* name;
    std::size_t frames;
    std::uint64_t bytes;
    std::vector<int> steps;
    std::vector<std::int64_t> left;
    std::int64_t dropped;
};

TEST(FrameQueue, TheByteBoundDropsTheOldestUntilANewFrameFits) {
    const std::uint64_t none = lxcam::FrameQueue::kNoByteBound;
    const std::vector<ByteBoundRow> rows = {
        {"fewer frames than the frame bound", 100, 20, {2, 2, 2, 2, 2}, {4, 5}, 3},
        {"a larger frame pushes out as many as it needs", 100, 24, {2, 2, 2, 4}, {3, 4}, 2},
        {"a frame of the whole bound pushes out all", 100, 16, {2, 2, 4}, {3}, 2},
        {"a frame larger than the bound goes, the queue stays", 100, 20, {2, 2, 6}, {1, 2}, 1},
        {"the frame bound still holds", 2, none, {2, 2, 2, 2}, {3, 4}, 2},
        {"a frame taken frees its bytes", 100, 16, {2, 2, kPop, 2}, {2, 3}, 0},
        {"a clear frees the bytes", 100, 16, {2, 2, kClear, 2, 2}, {3, 4}, 2},
    };
    for (const ByteBoundRow& row : rows) {
        CameraSettings settings;
        CountingCamera camera(&settings);
        lxcam::FrameQueue queue(row.frames, row.bytes);
        EXPECT_EQ(queue.byteCapacity(), row.bytes) << row.name;
        for (int step : row.steps) {
            if (step == kPop) {
                EXPECT_TRUE(queue.pop(0ms)) << row.name;
            } else if (step == kClear) {
                queue.clear();
            } else {
                camera.m_nHeight = step;
                deliver(camera, queue, 1);
            }
        }
        std::vector<std::int64_t> left;
        while (lxcam::FrameQueue::Frame frame = queue.pop(0ms)) left.push_back(frame->index);
        EXPECT_EQ(left, row.left) << row.name;
        EXPECT_EQ(queue.counts().dropped, row.dropped) << row.name;
    }
    EXPECT_EQ(lxcam::FrameQueue(1, 0).byteCapacity(), 1u);  // as a queue of no frames
}

// Frames a consumer held, let go of together: the pool keeps no more bytes of them than the
// queue may hold, here one buffer, the first one back.
TEST(FrameQueue, ThePoolKeepsNoMoreSpareBytesThanTheBound) {
    CameraSettings settings;
    CountingCamera camera(&settings);
    camera.m_nHeight = 4;  // 16 bytes: the whole bound
    lxcam::FrameQueue queue(100, 16);
    deliver(camera, queue, 1);
    lxcam::FrameQueue::Frame first = queue.pop(0ms);
    deliver(camera, queue, 2);
    lxcam::FrameQueue::Frame second = queue.pop(0ms);
    const unsigned char* kept = first->bytes.data();
    first.reset();
    second.reset();  // no room left in the pool: freed
    deliver(camera, queue, 3);
    EXPECT_EQ(queue.pop(0ms)->bytes.data(), kept);
}

// The copy of a frame in a process without the memory for it: counted as dropped, nothing
// thrown onto the SDK's thread, and the next frame queued as ever. In a child process of its
// own whose address space is capped just above what it uses. Sanitizers' allocators end the
// process instead of failing the allocation, so not there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LXCAM_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LXCAM_UNDER_SANITIZER 1
#endif
#endif

#ifndef LXCAM_UNDER_SANITIZER
int copyWithoutMemory() {
    CameraSettings settings;
    CountingCamera camera(&settings);
    lxcam::FrameQueue queue(4);
    // Pixels of a frame of the largest size copied, never touched: no memory behind them.
    void* pixels = ::mmap(nullptr, lxcam::kMaxFrameBytes, PROT_READ,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlimit cap{static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + (64 << 20)),
                     RLIM_INFINITY};
    if (pixels == MAP_FAILED || pages == 0 || ::setrlimit(RLIMIT_AS, &cap) != 0)
        return 3;
    camera.m_nWidth = 1 << 15;
    camera.m_nHeight = 1 << 15;
    camera.m_pImageData = static_cast<unsigned char*>(pixels);
    queue.OnImageReady(&camera);
    if (queue.counts().received != 1 || queue.counts().dropped != 1 || queue.pop(0ms))
        return 4;
    CountingCamera small(&settings);
    deliver(small, queue, 2);
    const lxcam::FrameQueue::Frame next = queue.pop(0ms);
    return next && next->index == 2 && next->bytes.size() == 8 ? 0 : 5;
}
#endif

TEST(FrameQueue, ACopyWithoutTheMemoryForItIsADroppedFrame) {
#ifdef LXCAM_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator ends the process on a failed allocation";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(copyWithoutMemory()), ::testing::ExitedWithCode(0), "");
#endif
}

// Waits until thread tid sleeps (in the kernel, as in a wait on a condition variable).
void awaitSleeping(pid_t tid) {
    const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        char state = '?';
        if (FILE* f = std::fopen(stat.c_str(), "r")) {
            // pid (comm) state ...: the state follows the last ')'.
            std::string text(512, '\0');
            text.resize(std::fread(text.data(), 1, text.size(), f));
            std::fclose(f);
            const std::size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size())
                state = text[close + 2];
        }
        if (state == 'S')
            return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "thread " << tid << " never slept";
        std::this_thread::sleep_for(1ms);
    }
}

// A consumer waiting when the queue is closed returns at once with nothing, and so does every
// later pop, whatever is queued. The wait would last far longer than the bound checked here.
TEST(FrameQueue, ClosingWakesAWaitingConsumerAtOnce) {
    CameraSettings settings;
    CountingCamera camera(&settings);
    lxcam::FrameQueue queue(4);
    std::atomic<pid_t> consumer{0};
    std::future<lxcam::FrameQueue::Frame> waiting = std::async(std::launch::async, [&] {
        consumer = static_cast<pid_t>(::syscall(SYS_gettid));
        return queue.pop(std::chrono::minutes(2));
    });
    while (consumer == 0) std::this_thread::yield();
    awaitSleeping(consumer);  // inside pop's wait
    queue.close();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_TRUE(queue.closed());
    deliver(camera, queue, 1);
    EXPECT_FALSE(queue.pop(std::chrono::minutes(5)));
}

// A consumer that held many frames and lets go of them all: the pool keeps four spares beyond
// the queue's frames, the others are freed. Spares are told apart by their storage, left from
// larger frames than the fresh ones.
TEST(FrameQueue, ThePoolKeepsAFewSpareBuffersBeyondTheQueue) {
    CameraSettings settings;
    CountingCamera camera(&settings);
    lxcam::FrameQueue queue(1);
    std::vector<lxcam::FrameQueue::Frame> held;
    camera.m_nHeight = 16;
    for (unsigned char n = 1; n <= 8; ++n) {
        deliver(camera, queue, n);
        held.push_back(queue.pop(0ms));
    }
    held.clear();
    camera.m_nHeight = 2;
    int spares = 0;
    for (unsigned char n = 9; n <= 16; ++n) {
        deliver(camera, queue, n);
        held.push_back(queue.pop(0ms));
        spares += held.back()->bytes.capacity() >= 64 ? 1 : 0;
    }
    EXPECT_EQ(spares, 1 + 4);
}

}  // namespace
