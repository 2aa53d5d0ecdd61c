// Sensor timing of the simulated cameras: a timed camera is busy for the exposure plus the
// readout (width * height / pixel clock) after each frame begins. Triggers in that time are
// missed and counted; free run gives at most the rate the timing allows. An untimed camera
// (pixel clock 0, what tests and benchmarks set up) takes every trigger.
//
// Only lower bounds of time are asserted (a loaded machine is slower, never faster), and upper
// bounds of counts.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "StandInFixture.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;
using Timing = StandInTest;

constexpr uint32_t kLine0 = 0;
constexpr uint32_t kSoftware = 7;

// 1000 x 100 pixels at 1 Mpx/s: 100 ms of readout, plus the default exposure of 10 ms.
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

// Long enough for a frame that should not come to show up; no assertion rests on its length.
void settle(std::chrono::milliseconds extra = std::chrono::milliseconds(0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100) + extra);
}

struct SourceRow {
    const char* name;
    uint32_t source;
};

class TriggerOverrun : public StandInTest, public ::testing::WithParamInterface<SourceRow> {};

TEST_P(TriggerOverrun, TriggersWhileExposingOrReadingOutAreMissedAndCounted) {
    void* h = openFirst({slowSensor()});
    triggerOn(h, GetParam().source);
    Collector& c = collector();
    grab(h, c);

    const Clock::time_point first = Clock::now();
    for (int i = 0; i < 5; ++i) fire(h, GetParam().source);
    ASSERT_TRUE(c.waitFor(1));
    // The frame is there once exposed and read out, not at the trigger.
    EXPECT_GE(Clock::now() - first, std::chrono::milliseconds(109));
    settle(std::chrono::milliseconds(150));
    EXPECT_EQ(c.count(), 1u);
    MvSimCounters n = counters();
    EXPECT_EQ(n.triggersReceived, 5u);
    EXPECT_EQ(n.triggersMissed, 4u);

    // Once the frame is read out, the sensor takes the next trigger.
    fire(h, GetParam().source);
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(counters().triggersMissed, 4u);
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
    EXPECT_EQ(counters().triggersMissed, 1u);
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

// Catches a frame rate that is honoured although the sensor cannot keep up with it, also
// after falling behind (no burst of frames closer than the frame time).
TEST_F(Timing, FreeRunGivesAtMostTheRateTheTimingAllows) {
    for (const double rate : {0.0, 1000.0}) {
        SCOPED_TRACE(rate);
        // 20 ms per frame: 10 ms exposure, 10 ms readout of 1000 x 10 pixels at 1 Mpx/s.
        MvSimDevice d =
            device("Free", "FREE1", MVSIM_TRANSPORT_GIGE, 1000, 10, MV_PIXEL_MONO8, rate);
        d.pixelClock = 1e6;
        void* h = openFirst({d});
        Collector& c = collector();
        std::mutex lock;
        std::vector<Clock::time_point> arrivals;
        c.inside = [&](const Frame&) {
            std::lock_guard<std::mutex> guard(lock);
            arrivals.push_back(Clock::now());
        };
        const Clock::time_point start = Clock::now();
        grab(h, c);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_GE(arrivals.size(), 2u);
        EXPECT_LE(static_cast<double>(arrivals.size()), seconds / 0.020 + 1);
        for (size_t i = 1; i < arrivals.size(); ++i)
            EXPECT_GE(arrivals[i] - arrivals[i - 1], std::chrono::milliseconds(15)) << i;
        c.inside = nullptr;
        MvSim_Reset();
    }
}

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
    const std::string path =
        testing::TempDir() + "standin_timing_" + std::to_string(getpid()) + ".ini";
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
        triggerOn(h, kSoftware);
        Collector& c = collector();
        grab(h, c);
        // A timed camera needs several milliseconds per frame, far longer than five triggers.
        for (int i = 0; i < 5; ++i) fire(h, kSoftware);
        const uint64_t missed = counters().triggersMissed;
        ASSERT_TRUE(c.waitFor(5 - missed));
        if (row.timed)
            EXPECT_GE(missed, 1u);
        else
            EXPECT_EQ(missed, 0u);
    }
    unsetenv("MVSIM_DEVICES");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace standin
