// Frames: what each trigger configuration delivers, the frame information, the frame stamp,
// the moving pattern and poison mode.

#include <chrono>
#include <thread>

#include "StandInFixture.h"

namespace standin {
namespace {

using Frames = StandInTest;

constexpr uint32_t kLine0 = 0;
constexpr uint32_t kSoftware = 7;

void triggerOn(void* h, uint32_t source) {
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", source), MV_OK);
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
}

// Long enough for a frame that should not come to show up; no assertion rests on its length.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::vector<uint32_t> numbers(const Collector& c) {
    std::vector<uint32_t> n;
    for (const Frame& f : c.frames()) n.push_back(f.number);
    return n;
}

TEST_F(Frames, SoftwareTriggerGivesOneFramePerTrigger) {
    void* h = openFirst();
    triggerOn(h, kSoftware);
    Collector& c = collector();
    grab(h, c);
    for (size_t i = 1; i <= 5; ++i) {
        ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
        ASSERT_TRUE(c.waitFor(i));
    }
    MvSim_PulseLine0(nullptr);  // the other source
    settle();
    EXPECT_EQ(numbers(c), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(Frames, Line0GivesOneFramePerPulseOfItsDevice) {
    void* h = openFirst({device("M", "S1"), device("M", "S2")});
    triggerOn(h, kLine0);
    Collector& c = collector();
    grab(h, c);
    MvSim_PulseLine0(nullptr);
    ASSERT_TRUE(c.waitFor(1));
    MvSim_PulseLine0("S1");
    ASSERT_TRUE(c.waitFor(2));
    MvSim_PulseLine0("S2");                                         // another camera's line
    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);  // the other source
    settle();
    EXPECT_EQ(numbers(c), (std::vector<uint32_t>{1, 2}));
}

TEST_F(Frames, TriggersWhileNotGrabbingAreNotKept) {
    void* h = openFirst();
    triggerOn(h, kSoftware);
    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    Collector& c = collector();
    grab(h, c);
    settle();
    EXPECT_EQ(c.count(), 0u);
}

TEST_F(Frames, FreeRunNumbersFramesFromOneAfterEachStart) {
    for (const double rate : {0.0, 200.0}) {
        void* h = openFirst({device("M", "S", MVSIM_TRANSPORT_GIGE, 64, 8, MV_PIXEL_MONO8, rate)});
        Collector& c = collector();
        grab(h, c);
        ASSERT_TRUE(c.waitFor(5)) << rate;
        ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
        const std::vector<uint32_t> first = numbers(c);
        for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], i + 1) << rate;

        ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
        ASSERT_TRUE(c.waitFor(first.size() + 1)) << rate;
        EXPECT_EQ(numbers(c)[first.size()], 1u) << rate;
        MvSim_Reset();
    }
}

TEST_F(Frames, TriggerSettingsTakeEffectWhileGrabbing) {
    void* h = openFirst();
    Collector& c = collector();
    grab(h, c);
    ASSERT_TRUE(c.waitFor(3));
    triggerOn(h, kSoftware);
    settle();  // frames exposed before the switch may still arrive
    const size_t stopped = c.count();
    settle();
    EXPECT_EQ(c.count(), stopped);
    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    ASSERT_TRUE(c.waitFor(stopped + 1));
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 0), MV_OK);
    ASSERT_TRUE(c.waitFor(stopped + 10));
}

TEST_F(Frames, InformationStampAndPatternOfEachPixelType) {
    struct Case {
        const char* name;
        uint32_t pixelType, width, height, bytesPerPixel;
    };
    const Case cases[] = {
        {"mono8", MV_PIXEL_MONO8, 64, 4, 1},
        {"rgb8", MV_PIXEL_RGB8_PACKED, 40, 3, 3},
        {"rgba8", MV_PIXEL_RGBA8_PACKED, 33, 2, 4},
        {"rgb16", MV_PIXEL_RGB16_PACKED, 32, 2, 6},
        {"narrower than the stamp", MV_PIXEL_RGB8_PACKED, 20, 1, 3},
    };
    for (const Case& k : cases) {
        void* h =
            openFirst({device("M", "S", MVSIM_TRANSPORT_USB, k.width, k.height, k.pixelType)});
        triggerOn(h, kSoftware);
        Collector& c = collector();
        c.keepCopies = true;
        grab(h, c);
        const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        for (size_t i = 1; i <= 3; ++i) {
            ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
            ASSERT_TRUE(c.waitFor(i)) << k.name;
        }
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        const std::vector<Frame> frames = c.frames();
        for (const Frame& f : frames) {
            EXPECT_EQ(f.width, k.width) << k.name;
            EXPECT_EQ(f.height, k.height) << k.name;
            EXPECT_EQ(f.pixelType, k.pixelType) << k.name;
            EXPECT_EQ(f.length, k.width * k.height * k.bytesPerPixel) << k.name;
            EXPECT_GE(f.hostTime, before) << k.name;
            EXPECT_LE(f.hostTime, after) << k.name;
            // Pixel i of row 0: every byte 0xFF when bit 31 - i of the number is set, else 0.
            for (uint32_t i = 0; i < 32 && i < k.width; ++i) {
                const unsigned char expected = ((f.number >> (31 - i)) & 1) ? 0xFF : 0x00;
                for (uint32_t b = 0; b < k.bytesPerPixel; ++b) {
                    ASSERT_EQ(f.copy[i * k.bytesPerPixel + b], expected)
                        << k.name << " frame " << f.number << " pixel " << i << " byte " << b;
                }
            }
        }
        // The pattern moves: consecutive frames differ past the stamp.
        const size_t stampBytes = std::min<uint32_t>(32, k.width) * k.bytesPerPixel;
        if (frames[0].copy.size() > stampBytes) {
            EXPECT_FALSE(std::equal(frames[0].copy.begin() + stampBytes, frames[0].copy.end(),
                                    frames[1].copy.begin() + stampBytes))
                << k.name;
        }
        MvSim_Reset();
    }
}

TEST_F(Frames, PoisonOverwritesEachBufferOnceItsCallbackReturned) {
    void* h = openFirst();
    triggerOn(h, kSoftware);
    MvSim_SetPoison(1);
    Collector& c = collector();
    c.keepCopies = true;
    grab(h, c);
    // More frames than any pool has slots, so poisoned slots come round again.
    const size_t n = 20;
    for (size_t i = 1; i <= n; ++i) {
        ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
        ASSERT_TRUE(c.waitFor(i));
    }
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    const std::vector<Frame> frames = c.frames();
    for (const Frame& f : frames) {
        // What the callback saw was the rendered pattern, not poison from the last lap.
        const size_t poisoned = static_cast<size_t>(std::count(f.copy.begin(), f.copy.end(), 0xA5));
        EXPECT_LT(poisoned, f.copy.size() / 4) << "frame " << f.number;
    }
    const Frame& last = frames.back();
    for (uint32_t i = 0; i < last.length; ++i) {
        ASSERT_EQ(last.data[i], 0xA5) << "byte " << i;
    }
}

TEST_F(Frames, PoisonIsOffAfterReset) {
    MvSim_SetPoison(1);
    MvSim_Reset();
    void* h = openFirst();
    triggerOn(h, kSoftware);
    Collector& c = collector();
    grab(h, c);
    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    ASSERT_TRUE(c.waitFor(1));
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    const Frame f = c.frames()[0];
    EXPECT_EQ(frameStamp(f.data, f.width, 1), 1u);  // the buffer still holds the frame
}

}  // namespace
}  // namespace standin
