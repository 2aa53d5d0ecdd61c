// The frame queue a host fills inside OnImageReady and empties on a thread of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "CameraSettings.h"
#include "FrameQueue.h"
#include "ICameraObject.h"

namespace {

using namespace std::chrono_literals;

// A camera that announces 4 x 2 GRAY8 frames (up to 64 bytes when a test widens them) whose
// every byte is the frame's number.
class CountingCamera final : public ICameraObject {
public:
    explicit CountingCamera(CameraSettings* settings) : ICameraObject(settings, nullptr) {
        m_nWidth = 4;
        m_nHeight = 2;
        m_nBitsPerPixel = 8;
        m_ePixelFormat = GRAY8;
        m_pImageData = m_pixels.data();
    }
    std::int32_t IOpenCamera() override { return 1; }
    void ICloseCamera() override {}
    std::int32_t IStartCamera() override { return 1; }
    void IStopCamera() override {}

    void deliver(lxcam::FrameQueue& queue, unsigned char number) {
        m_pixels.assign(m_pixels.size(), number);
        queue.OnImageReady(this);
    }

private:
    std::vector<unsigned char> m_pixels = std::vector<unsigned char>(64);
};

TEST(FrameQueue, AFullQueueDropsTheOldestAndCountsEveryFrame) {
    CameraSettings settings;
    CountingCamera camera(&settings);
    lxcam::FrameQueue queue(3);
    for (unsigned char n = 1; n <= 5; ++n) camera.deliver(queue, n);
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

    camera.deliver(queue, 6);
    camera.deliver(queue, 7);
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
    camera.deliver(queue, 1);
    camera.deliver(queue, 2);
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
    camera.deliver(queue, 1);
    EXPECT_EQ(queue.pop(0ms)->bytes.size(), 64u);
    camera.m_nHeight = 2;
    for (unsigned char n = 2; n < 50; ++n) {
        camera.deliver(queue, n);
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
        camera.deliver(queue, 1);
        const unsigned char* first = queue.pop(0ms)->bytes.data();  // released at once
        camera.deliver(queue, 2);
        kept = queue.pop(0ms);
        EXPECT_EQ(kept->bytes.data(), first);  // the same buffer again
        camera.deliver(queue, 3);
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
        for (int n = 1; n <= kFrames; ++n) camera.deliver(queue, static_cast<unsigned char>(n));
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

}  // namespace
