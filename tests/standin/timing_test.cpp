// Sensor timing of the simulated cameras: a timed camera is busy for the exposure plus the
// readout (width * height / pixel clock) after each frame begins. Triggers in that time are
// missed and counted; free run gives at most the rate the timing allows. An untimed camera
// (pixel clock 0, what tests and benchmarks set up) takes every trigger.
//
// Spacing is checked on the frames' device timestamps, which come from the camera's schedule,
// never on when callbacks ran. Otherwise only lower bounds of time are asserted (a loaded
// machine is slower, never faster), and upper bounds of counts.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "StandInFixture.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;
using Timing = StandInTest;

constexpr uint32_t kLine0 = 0;
constexpr uint32_t kSoftware = 7;

// 1000 x 100 pixels at 1 Mpx/s: 100 ms of readout, plus the exposure (10 ms unless set).
MvSimDevice slowSensor(double pixelClock = 1e6) {
    MvSimDevice d = device("Slow", "SLOW1", MVSIM_TRANSPORT_GIGE, 1000, 100);
    d.pixelClock = pixelClock;
    return d;
}

void triggerOn(void* h, uint32_t source) {
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", source), MV_OK);
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
}

void fire(void* h, uint32_t source) {
    if (source == kSoftware) {
        ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    } else {
        MvSim_PulseLine0(nullptr);
    }
}

struct SourceRow {
    const char* name;
    uint32_t source;
};

class TriggerOverrun : public StandInTest, public ::testing::WithParamInterface<SourceRow> {};

// The device clock of a simulated camera is the machine's monotonic clock, which is what Clock
// reads.
Clock::time_point deviceTime(const Frame& f) {
    return Clock::time_point(std::chrono::nanoseconds(f.deviceTime));
}

TEST_P(TriggerOverrun, TriggersWhileExposingOrReadingOutAreMissedAndCounted) {
    // Half a second of exposure: the five triggers come within it even on a loaded machine.
    void* h = openFirst({slowSensor()});
    ASSERT_EQ(MV_CC_SetExposureTime(h, 500000), MV_OK);
    const auto busy = std::chrono::milliseconds(600) - std::chrono::microseconds(1);  // rounding
    triggerOn(h, GetParam().source);
    Collector& c = collector();
    grab(h, c);

    const Clock::time_point first = Clock::now();
    for (int i = 0; i < 5; ++i) fire(h, GetParam().source);
    ASSERT_TRUE(c.waitFor(1));
    // The frame is there once exposed and read out, not at the trigger, and says so.
    EXPECT_GE(Clock::now() - first, busy);
    EXPECT_GE(deviceTime(c.frames()[0]) - first, busy);
    // The missed triggers left nothing pending: the camera has no frame to come.
    ASSERT_TRUE(lxtest::waitStreamIdle("SLOW1"));
    EXPECT_EQ(counters().framesDelivered, 1u);
    EXPECT_EQ(c.count(), 1u);
    MvSimCounters n = counters();
    EXPECT_EQ(n.triggersReceived, 5u);
    EXPECT_EQ(n.triggersMissed, 4u);

    // Once the frame is read out, the sensor takes the next trigger.
    const Clock::time_point next = Clock::now();
    fire(h, GetParam().source);
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(counters().triggersMissed, 4u);
    EXPECT_GE(deviceTime(c.frames()[1]) - next, busy);
}

INSTANTIATE_TEST_SUITE_P(Sources, TriggerOverrun,
                         ::testing::Values(SourceRow{"Software", kSoftware},
                                           SourceRow{"Line0", kLine0}),
                         [](const ::testing::TestParamInfo<SourceRow>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(Timing, ExposureIsPartOfTheBusyTime) {
    // Readout negligible; 200 ms of exposure.
    void* h = openFirst({slowSensor(1e12)});
    ASSERT_EQ(MV_CC_SetExposureTime(h, 200000), MV_OK);
    triggerOn(h, kSoftware);
    Collector& c = collector();
    grab(h, c);
    const Clock::time_point first = Clock::now();
    fire(h, kSoftware);
    fire(h, kSoftware);
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_GE(Clock::now() - first, std::chrono::milliseconds(199));
    EXPECT_GE(deviceTime(c.frames()[0]) - first, std::chrono::milliseconds(199));
    EXPECT_EQ(counters().triggersMissed, 1u);
}

// A triggered frame is stamped with the end of its readout, which follows from its trigger, even
// when the host holds the camera's thread past that moment.
TEST_F(Timing, TriggeredFrameTakenLateKeepsItsReadoutTime) {
    void* h = openFirst({slowSensor()});
    const auto busy = std::chrono::milliseconds(110);
    triggerOn(h, kSoftware);
    Collector& c = collector();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    c.inside = [&](const Frame& f) {
        if (f.number != 1)
            return;
        entered.set_value();
        released.wait();
    };
    grab(h, c);
    fire(h, kSoftware);
    entered.get_future().wait();  // the sensor is done with the first frame
    const Clock::time_point before = Clock::now();
    fire(h, kSoftware);
    const Clock::time_point after = Clock::now();
    std::this_thread::sleep_for(busy);  // the host holds on while the second is read out
    release.set_value();
    ASSERT_TRUE(c.waitFor(2));
    const Clock::time_point readOut = deviceTime(c.frames()[1]);
    EXPECT_GE(readOut - before, busy - std::chrono::microseconds(1));
    EXPECT_LE(readOut - after, busy + std::chrono::microseconds(1));
    EXPECT_EQ(counters().triggersMissed, 0u);
}

TEST_F(Timing, UntimedCameraTakesEveryTrigger) {
    void* h = openFirst({slowSensor(0)});
    triggerOn(h, kSoftware);
    Collector& c = collector();
    grab(h, c);
    for (int i = 0; i < 5; ++i) fire(h, kSoftware);
    ASSERT_TRUE(c.waitFor(5));
    EXPECT_EQ(counters().triggersMissed, 0u);
}

// Free run on the camera's own clock: each frame's device timestamp says when the camera read
// it out, so the spacing is checked on those, never on when the callbacks happened to run.
struct FreeRunRow {
    const char* name;
    double frameRate;                 // 0: as fast as the sensor timing allows
    std::chrono::nanoseconds period;  // the least spacing the rate and the timing allow
    bool stall;  // the host holds one callback for ten periods: the camera falls behind
};

void PrintTo(const FreeRunRow& row, std::ostream* os) {
    *os << row.name;
}

class FreeRun : public StandInTest, public ::testing::WithParamInterface<FreeRunRow> {};

// Catches a frame rate that is honoured although the sensor cannot keep up with it, a rate
// that is not honoured, and a camera that fell behind catching up in a burst of frames: after
// the held callback, the camera has at most the one frame it read out meanwhile, and then
// keeps its spacing.
TEST_P(FreeRun, GivesAtMostTheRateTheTimingAllows) {
    const FreeRunRow& row = GetParam();
    // 20 ms per frame: 10 ms exposure, 10 ms readout of 1000 x 10 pixels at 1 Mpx/s.
    MvSimDevice d =
        device("Free", "FREE1", MVSIM_TRANSPORT_GIGE, 1000, 10, MV_PIXEL_MONO8, row.frameRate);
    d.pixelClock = 1e6;
    void* h = openFirst({d});
    constexpr uint32_t kHeld = 3;
    const auto hold = 10 * row.period;
    Collector& c = collector();
    if (row.stall) {
        c.inside = [&](const Frame& f) {
            if (f.number == kHeld)
                std::this_thread::sleep_for(hold);
        };
    }
    grab(h, c);
    ASSERT_TRUE(c.waitFor(10));
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    const std::vector<Frame> frames = c.frames();
    // The double of the frame time may round a nanosecond either way.
    const auto least = row.period - std::chrono::microseconds(1);
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].number, frames[i - 1].number + 1);
        EXPECT_GE(std::chrono::nanoseconds(frames[i].deviceTime - frames[i - 1].deviceTime), least)
            << "frames " << frames[i - 1].number << " and " << frames[i].number;
    }
    if (row.stall) {
        const uint64_t heldAt = frames[kHeld - 1].deviceTime;
        size_t meanwhile = 0;
        for (const Frame& f : frames) {
            if (f.deviceTime > heldAt && std::chrono::nanoseconds(f.deviceTime - heldAt) < hold)
                ++meanwhile;
        }
        EXPECT_EQ(meanwhile, 1u) << "frames read out while the host held the callback";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Timing, FreeRun,
    ::testing::Values(
        FreeRunRow{"AsFastAsTheSensorAllows", 0, std::chrono::milliseconds(20), false},
        FreeRunRow{"RateAboveWhatTheSensorAllows", 1000, std::chrono::milliseconds(20), false},
        FreeRunRow{"RateBelowWhatTheSensorAllows", 25, std::chrono::milliseconds(40), false},
        FreeRunRow{"HeldAsFastAsTheSensorAllows", 0, std::chrono::milliseconds(20), true},
        FreeRunRow{"HeldAtARateAboveWhatTheSensorAllows", 1000, std::chrono::milliseconds(20),
                   true},
        FreeRunRow{"HeldAtARateBelowWhatTheSensorAllows", 25, std::chrono::milliseconds(40), true}),
    [](const ::testing::TestParamInfo<FreeRunRow>& p) { return std::string(p.param.name); });

TEST_F(Timing, ResetZeroesTheMissedTriggers) {
    void* h = openFirst({slowSensor()});
    triggerOn(h, kSoftware);
    grab(h, collector());
    fire(h, kSoftware);
    fire(h, kSoftware);
    EXPECT_EQ(counters().triggersMissed, 1u);
    MvSim_Reset();
    EXPECT_EQ(counters().triggersMissed, 0u);
}

// The built-in cameras are timed; a device file may keep a camera untimed (pixel_clock = 0)
// and gives the others the default timing.
TEST_F(Timing, BuiltInAndDeviceFileCamerasAreTimedUnlessTheFileSaysNo) {
    const TempFolder folder;
    const std::string path = folder.path("devices.ini");
    std::ofstream(path) << "[camera]\nmodel = Fast\nserial = UNTIMED\ntransport = gige\n"
                           "width = 1280\nheight = 1024\npixel_type = mono8\npixel_clock = 0\n"
                           "[camera]\nmodel = Real\nserial = TIMED\ntransport = gige\n"
                           "width = 1280\nheight = 1024\npixel_type = mono8\n";
    struct Row {
        const char* serial;
        const char* deviceFile;
        bool timed;
    } rows[] = {{"SIM-GE-0001", nullptr, true},
                {"SIM-U3-0002", nullptr, true},
                {"UNTIMED", path.c_str(), false},
                {"TIMED", path.c_str(), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.serial);
        if (row.deviceFile)
            setenv("MVSIM_DEVICES", row.deviceFile, 1);
        else
            unsetenv("MVSIM_DEVICES");
        MvSim_Reset();
        const MvDeviceInfoList l = list();
        void* h = nullptr;
        for (uint32_t i = 0; i < l.nDeviceNum; ++i) {
            if (serialOf(l.pDeviceInfo[i]) == row.serial) {
                ASSERT_EQ(MV_CC_CreateHandle(&h, l.pDeviceInfo[i]), MV_OK);
            }
        }
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);
        // A fifth of a second of exposure: far longer than five triggers take on any machine.
        ASSERT_EQ(MV_CC_SetExposureTime(h, 200000), MV_OK);
        triggerOn(h, kSoftware);
        Collector& c = collector();
        grab(h, c);
        for (int i = 0; i < 5; ++i) fire(h, kSoftware);
        const uint64_t missed = counters().triggersMissed;
        ASSERT_TRUE(c.waitFor(5 - missed));
        if (row.timed)
            EXPECT_GE(missed, 1u);
        else
            EXPECT_EQ(missed, 0u);
    }
    unsetenv("MVSIM_DEVICES");
}

}  // namespace
}  // namespace standin
