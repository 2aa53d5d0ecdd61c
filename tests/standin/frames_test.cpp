// Frames: what each trigger configuration delivers, the frame information, the frame stamp,
// the moving pattern and poison mode.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "StandInFixture.h"

namespace standin {
namespace {

using Frames = StandInTest;

// These are the two values the tests write to the "TriggerSource" feature. A test that arms one of
// them often fires the other as well, to show that the camera ignores a source it was not set to.
constexpr uint32_t kLine0 = 0;
constexpr uint32_t kSoftware = 7;

// The source is written before the mode, so a camera that is already grabbing never runs triggered
// on a source left over from earlier. A failed ASSERT here ends only this helper and marks the
// test as failed; the calling test itself carries on.
void triggerOn(void* h, uint32_t source) {
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", source), MV_OK);
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
}

// Until the stand-in says the camera has nothing more to deliver: then the frames the test saw
// are all there will be, and the stand-in delivered exactly those.
void settle(const Collector& c, const char* serial) {
    ASSERT_TRUE(lxtest::waitStreamIdle(serial)) << serial << " never fell idle";
    EXPECT_EQ(counters().framesDelivered, c.count());
}

// Comparing the whole list of numbers, in the order c.frames() gives them, catches a lost, doubled
// or swapped frame at once, where a bare count would miss a swap.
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
    settle(c, "SN1");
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
    settle(c, "S1");
    EXPECT_EQ(numbers(c), (std::vector<uint32_t>{1, 2}));
}

TEST_F(Frames, TriggersWhileNotGrabbingAreNotKept) {
    void* h = openFirst();
    triggerOn(h, kSoftware);
    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    Collector& c = collector();
    grab(h, c);
    settle(c, "SN1");
    EXPECT_EQ(c.count(), 0u);
}

TEST_F(Frames, FreeRunNumbersFramesFromOneAfterEachStart) {
    // Both rates must stream without any trigger, 0.0 included, as waitFor(5) would fail
    // otherwise. Each pass needs an empty collector, since its first recorded number has to be 1.
    for (const double rate : {0.0, 200.0}) {
        void* h = openFirst({device("M", "S", MVSIM_TRANSPORT_GIGE, 64, 8, MV_PIXEL_MONO8, rate)});
        Collector& c = collector();
        grab(h, c);
        ASSERT_TRUE(c.waitFor(5)) << rate;
        ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
        // Read after the stop, so the list can no longer grow. A free-running camera may have
        // delivered more than the five frames waited for, which is why the size is used below
        // instead of 5.
        const std::vector<uint32_t> first = numbers(c);
        for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], i + 1) << rate;

        ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
        ASSERT_TRUE(c.waitFor(first.size() + 1)) << rate;
        // With, say, 8 frames from the first run, indexes 0 to 7 hold 1 to 8, and index 8 is the
        // first frame of the second run, which must be numbered 1 and not 9.
        EXPECT_EQ(numbers(c)[first.size()], 1u) << rate;
        // Destroys the handle, so the next pass can install a camera with another rate.
        MvSim_Reset();
    }
}

TEST_F(Frames, TriggerSettingsTakeEffectWhileGrabbing) {
    void* h = openFirst();
    Collector& c = collector();
    grab(h, c);
    ASSERT_TRUE(c.waitFor(3));
    triggerOn(h, kSoftware);
    settle(c, "SN1");  // frames made before the switch have arrived; none comes after it
    const size_t stopped = c.count();
    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    ASSERT_TRUE(c.waitFor(stopped + 1));
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 0), MV_OK);
    ASSERT_TRUE(c.waitFor(stopped + 10));
}

using Bytes = std::vector<unsigned char>;

// The pattern's 8-bit level of channel c (0 red, 1 green, 2 blue) at x, y in the first frame.
unsigned level(uint32_t x, uint32_t y, unsigned c) {
    // The sum wraps at 256: x 100, y 100, blue gives 100 + 100 + 170 = 370, which becomes 114. The
    // offset of 85 per channel keeps the three colours apart at every pixel, so swapped channels
    // cannot go unnoticed.
    return (x + y + 85 * c) & 0xFFu;
}
// Low byte first: 0x03FF becomes FF 03. Values must fit 16 bits, as higher bits are cut off by the
// cast.
Bytes le16(std::initializer_list<unsigned> values) {
    Bytes b;
    for (unsigned v : values) {
        b.push_back(static_cast<unsigned char>(v & 0xFF));
        b.push_back(static_cast<unsigned char>(v >> 8));
    }
    return b;
}
// The colour of the R G / G B mosaic at x, y.
unsigned bayerChannel(uint32_t x, uint32_t y) {
    // Even rows give 0, 1, 0, 1 and odd rows 1, 2, 1, 2, which are the channel numbers that level
    // takes.
    return (y % 2) + (x % 2);
}

// Both stampSet and the result of pixel must be exactly bytesPerPixel long and in memory order,
// because they are compared as whole vectors with bytes cut from the frame.
struct PixelCase {
    const char* name;
    uint32_t pixelType, width, height, bytesPerPixel;
    Bytes stampSet;                                  // a pixel of the stamp whose bit is 1
    std::function<Bytes(uint32_t, uint32_t)> pixel;  // a pixel of the pattern, first frame
};

TEST_F(Frames, InformationStampAndPatternOfEachPixelType) {
    const auto rgb8 = [](uint32_t x, uint32_t y) {
        return Bytes{static_cast<unsigned char>(level(x, y, 0)),
                     static_cast<unsigned char>(level(x, y, 1)),
                     static_cast<unsigned char>(level(x, y, 2))};
    };
    const auto bgr8 = [&](uint32_t x, uint32_t y) {
        Bytes b = rgb8(x, y);
        std::swap(b[0], b[2]);
        return b;
    };
    const PixelCase cases[] = {
        {"mono8",
         MV_PIXEL_MONO8,
         64,
         4,
         1,
         {0xFF},
         [](uint32_t x, uint32_t y) { return Bytes{static_cast<unsigned char>(level(x, y, 0))}; }},
        // Containers of 10 and 12 bits: the level in the top significant bits, its top bits
        // repeated below, and the container's top bits zero; the stamp is full scale.
        {"mono10", MV_PIXEL_MONO10, 40, 3, 2, le16({0x03FF}),
         [](uint32_t x, uint32_t y) {
             const unsigned v = level(x, y, 0);
             return le16({(v << 2) | (v >> 6)});
         }},
        {"mono12", MV_PIXEL_MONO12, 40, 3, 2, le16({0x0FFF}),
         [](uint32_t x, uint32_t y) {
             const unsigned v = level(x, y, 0);
             return le16({(v << 4) | (v >> 4)});
         }},
        {"mono16", MV_PIXEL_MONO16, 40, 3, 2, le16({0xFFFF}),
         [](uint32_t x, uint32_t y) { return le16({level(x, y, 0) * 257}); }},
        {"bayerrg8",
         MV_PIXEL_BAYER_RG8,
         40,
         4,
         1,
         {0xFF},
         [](uint32_t x, uint32_t y) {
             return Bytes{static_cast<unsigned char>(level(x, y, bayerChannel(x, y)))};
         }},
        {"bayerrg16", MV_PIXEL_BAYER_RG16, 40, 4, 2, le16({0xFFFF}),
         [](uint32_t x, uint32_t y) { return le16({level(x, y, bayerChannel(x, y)) * 257}); }},
        {"rgb8", MV_PIXEL_RGB8_PACKED, 40, 3, 3, {0xFF, 0xFF, 0xFF}, rgb8},
        {"bgr8", MV_PIXEL_BGR8_PACKED, 40, 3, 3, {0xFF, 0xFF, 0xFF}, bgr8},
        {"rgba8",
         MV_PIXEL_RGBA8_PACKED,
         33,
         2,
         4,
         {0xFF, 0xFF, 0xFF, 0xFF},
         [&](uint32_t x, uint32_t y) {
             Bytes b = rgb8(x, y);
             b.push_back(0xFF);
             return b;
         }},
        {"bgra8",
         MV_PIXEL_BGRA8_PACKED,
         33,
         2,
         4,
         {0xFF, 0xFF, 0xFF, 0xFF},
         [&](uint32_t x, uint32_t y) {
             Bytes b = bgr8(x, y);
             b.push_back(0xFF);
             return b;
         }},
        {"rgb16", MV_PIXEL_RGB16_PACKED, 32, 2, 6, le16({0xFFFF, 0xFFFF, 0xFFFF}),
         [](uint32_t x, uint32_t y) {
             return le16({level(x, y, 0) * 257, level(x, y, 1) * 257, level(x, y, 2) * 257});
         }},
        {"narrower than the stamp", MV_PIXEL_RGB8_PACKED, 20, 1, 3, {0xFF, 0xFF, 0xFF}, rgb8},
    };
    for (const PixelCase& k : cases) {
        SCOPED_TRACE(k.name);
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
            ASSERT_TRUE(c.waitFor(i));
        }
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        const std::vector<Frame> frames = c.frames();
        const auto pixelAt = [&](const Frame& f, uint32_t x, uint32_t y) {
            const auto first = f.copy.begin() + (y * k.width + x) * k.bytesPerPixel;
            return Bytes(first, first + k.bytesPerPixel);
        };
        for (const Frame& f : frames) {
            EXPECT_EQ(f.width, k.width);
            EXPECT_EQ(f.height, k.height);
            EXPECT_EQ(f.pixelType, k.pixelType);
            EXPECT_EQ(f.length, k.width * k.height * k.bytesPerPixel);
            EXPECT_GE(f.hostTime, before);
            EXPECT_LE(f.hostTime, after);
            // Pixel i of row 0: full scale when bit 31 - i of the number is set, else all zero;
            // pixel 32 + i likewise for the number of the trigger it answers, here the same.
            for (uint32_t i = 0; i < 64 && i < k.width; ++i) {
                const Bytes expected =
                    ((f.number >> (31 - i % 32)) & 1) ? k.stampSet : Bytes(k.bytesPerPixel, 0);
                ASSERT_EQ(pixelAt(f, i, 0), expected) << "frame " << f.number << " pixel " << i;
            }
        }
        // Past the stamps the first frame holds the pattern, pixel for pixel.
        for (uint32_t y = 0; y < k.height; ++y) {
            for (uint32_t x = y == 0 ? 64 : 0; x < k.width; ++x) {
                ASSERT_EQ(pixelAt(frames[0], x, y), k.pixel(x, y)) << "x " << x << " y " << y;
            }
        }
        // The pattern moves: consecutive frames differ past the stamps.
        const size_t stampBytes = std::min<uint32_t>(64, k.width) * k.bytesPerPixel;
        if (frames[0].copy.size() > stampBytes) {
            EXPECT_FALSE(std::equal(frames[0].copy.begin() + stampBytes, frames[0].copy.end(),
                                    frames[1].copy.begin() + stampBytes));
        }
        MvSim_Reset();
    }
}

TEST_F(Frames, PoisonOverwritesEachBufferOnceItsCallbackReturned) {
    void* h = openFirst();
    triggerOn(h, kSoftware);
    // Switched on before grabbing starts, so even the first buffer is covered.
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
    // Once the stop has returned no callback is running, so the last buffer must already be
    // overwritten when it is read below.
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    const std::vector<Frame> frames = c.frames();
    for (const Frame& f : frames) {
        // What the callback saw was the rendered pattern, not poison from the last lap.
        const size_t poisoned = static_cast<size_t>(std::count(f.copy.begin(), f.copy.end(), 0xA5));
        // The pattern itself may contain some bytes of 0xA5, so a share below a quarter is
        // allowed; a poisoned buffer would be full of them.
        EXPECT_LT(poisoned, f.copy.size() / 4) << "frame " << f.number;
    }
    const Frame& last = frames.back();
    for (uint32_t i = 0; i < last.length; ++i) {
        ASSERT_EQ(last.data[i], 0xA5) << "byte " << i;
    }
}

TEST_F(Frames, PoisonIsOffAfterReset) {
    MvSim_SetPoison(1);
    // The reset comes before openFirst because it would destroy the handle too.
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

// The threads of this process, by id.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ids.insert(entry->d_name);
        }
        closedir(tasks);
    }
    return ids;
}

// The signals a thread of this process blocks (SigBlk in its status).
unsigned long long blockedSignals(const std::string& id) {
    std::ifstream status("/proc/self/task/" + id + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

// A Ctrl-C or SIGTERM sent to a host goes to the host's own threads: the stream thread of a
// grabbing camera blocks the stop signals, so a host's handler never lands on it (a thread
// that may be just starting, or waiting in the library).
TEST_F(Frames, StreamThreadsTakeNoStopSignals) {
    const std::set<std::string> before = threadIds();
    void* h = openFirst();
    Collector& c = collector();
    grab(h, c);
    ASSERT_TRUE(c.waitFor(1));
    int newThreads = 0;
    for (const std::string& id : threadIds()) {
        const unsigned long long blocked = blockedSignals(id);
        // The thread checker starts a thread of its own, which blocks every signal.
        if (before.count(id) != 0 || (blocked & (1ULL << (SIGUSR1 - 1))) != 0)
            continue;
        ++newThreads;
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            EXPECT_NE(blocked & (1ULL << (signal - 1)), 0u)
                << "thread " << id << ", signal " << signal;
        EXPECT_EQ(blocked & (1ULL << (SIGSEGV - 1)), 0u)
            << "thread " << id << ": faults stay reported";
    }
    EXPECT_GE(newThreads, 1) << "the stream runs on a thread of its own";
    EXPECT_EQ(blockedSignals(std::to_string(gettid())) & (1ULL << (SIGINT - 1)), 0u)
        << "the caller's own mask is as it was";
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
}

}  // namespace
}  // namespace standin
