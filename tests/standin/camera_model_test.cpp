// The simulated camera's model on a clock driven by hand: which triggers a busy sensor misses,
// when frames are read out (the device timestamps they carry), free run falling behind, and
// the scripted faults. No threads and no sleeping: every instant is set by the test.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "sim/CameraModel.h"
#include "sim/StreamModel.h"

namespace mvsim::sim {
namespace {

using namespace std::chrono_literals;
using Kind = StreamModel::Step::Kind;
using Outcome = StreamModel::TriggerOutcome;

class ManualClock : public Clock {
public:
    TimePoint now() const override { return m_now; }
    void advance(Duration d) { m_now += d; }
    void set(TimePoint t) { m_now = t; }

private:
    TimePoint m_now{std::chrono::hours(1000)};  // far from the clock's zero
};

// 1000 x 100 pixels at 1 Mpx/s: 100 ms of readout, plus the exposure (10 ms at first).
MvSimDevice sensor(double pixelClock = 1e6, double frameRate = 0) {
    MvSimDevice d{};
    std::strcpy(d.model, "Model");
    std::strcpy(d.serial, "SER1");
    d.transport = MVSIM_TRANSPORT_GIGE;
    d.width = 1000;
    d.height = 100;
    d.pixelType = MV_PIXEL_MONO8;
    d.frameRate = frameRate;
    d.exposureMin = 15;
    d.exposureMax = 1000000;
    d.gainMin = 0;
    d.gainMax = 24;
    d.pixelClock = pixelClock;
    return d;
}

constexpr Duration kFrameTime = 110ms;  // of sensor() at its first exposure

struct Rig {
    explicit Rig(const MvSimDevice& d = sensor()) : camera(d, 0), stream(camera, clock) {}

    void triggerOn(uint32_t source) {
        bool changed = false;
        ASSERT_EQ(camera.setEnum("TriggerSource", source, changed), MV_OK);
        ASSERT_EQ(camera.setEnum("TriggerMode", 1, changed), MV_OK);
    }
    // Asks next() at the present: what kind, and its instant.
    StreamModel::Step step() { return stream.next(); }

    ManualClock clock;
    CameraModel camera;
    StreamModel stream;
};

TEST(CameraModel, FrameTimeIsExposurePlusReadout) {
    Rig rig;
    EXPECT_EQ(rig.camera.frameTime(), kFrameTime);
    ASSERT_EQ(rig.camera.setExposure(40000), MV_OK);
    EXPECT_EQ(rig.camera.frameTime(), 140ms);
    // An untimed camera has no sensor timing, whatever its exposure.
    CameraModel untimed(sensor(0), 0);
    EXPECT_FALSE(untimed.timed());
    EXPECT_EQ(untimed.frameTime(), Duration::zero());
    // An hour at most, so the schedule cannot overflow the clock.
    MvSimDevice huge = sensor(1e-9);
    EXPECT_EQ(CameraModel(huge, 0).frameTime(), std::chrono::hours(1));
}

// The record a host lists: the description's model and serial, the transport, a MAC address
// by list position, the maker's name and version, and zeros everywhere else.
TEST(CameraModel, TheRecordHoldsOnlyWhatItSays) {
    MvSimDevice d = sensor();
    d.transport = MVSIM_TRANSPORT_USB;
    const CameraModel camera(d, 3);
    const MvDeviceInfo& r = camera.info;
    EXPECT_EQ(r.nMajorVer, 1u);
    EXPECT_EQ(r.nMinorVer, 0u);
    EXPECT_EQ(r.nTLayerType, static_cast<uint32_t>(MVSIM_TRANSPORT_USB));
    EXPECT_EQ(r.nMacAddrHigh, 0x0000AA55u);
    EXPECT_EQ(r.nMacAddrLow, 0x51000003u);
    for (const uint32_t v : r.nReserved) EXPECT_EQ(v, 0u);
    const MvGigEInfo& g = r.SpecialInfo.stGigEInfo;
    EXPECT_EQ(g.nIpCfgOption | g.nIpCfgCurrent | g.nCurrentIp | g.nCurrentSubNetMask |
                  g.nDefaultGateWay | g.nNetExport,
              0u);
    const auto text = [](const unsigned char* field, size_t room) {
        return std::string(reinterpret_cast<const char*>(field), room);
    };
    EXPECT_EQ(text(g.chManufacturerName, 32), std::string("Simulated") + std::string(23, '\0'));
    EXPECT_EQ(text(g.chDeviceVersion, 32), std::string("1.0") + std::string(29, '\0'));
    EXPECT_EQ(text(g.chModelName, 32), std::string("Model") + std::string(27, '\0'));
    EXPECT_EQ(text(g.chSerialNumber, 16), std::string("SER1") + std::string(12, '\0'));
    EXPECT_EQ(text(g.chManufacturerSpecificInfo, 48), std::string(48, '\0'));
    EXPECT_EQ(text(g.chUserDefinedName, 16), std::string(16, '\0'));
    for (size_t i = sizeof(MvGigEInfo); i < sizeof(r.SpecialInfo.raw); ++i)
        EXPECT_EQ(r.SpecialInfo.raw[i], 0u) << "byte " << i;
    EXPECT_EQ(camera.serial(), "SER1");
}

struct SourceRow {
    const char* name;
    uint32_t source;
    uint32_t other;
};

class TriggerWhileBusy : public ::testing::TestWithParam<SourceRow> {};

// Busy from the trigger for one exposure and readout: triggers until its very end are missed,
// the first one at or after it is taken.
TEST_P(TriggerWhileBusy, IsMissedUntilTheFrameIsReadOut) {
    Rig rig;
    rig.triggerOn(GetParam().source);
    rig.stream.start();
    const TimePoint t0 = rig.clock.now();
    EXPECT_EQ(rig.stream.trigger(GetParam().source), Outcome::Taken);
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.stream.trigger(GetParam().source), Outcome::Missed);
    rig.clock.set(t0 + kFrameTime - 1ns);
    EXPECT_EQ(rig.stream.trigger(GetParam().source), Outcome::Missed);
    // The other source is not wired to the trigger: ignored, never missed.
    EXPECT_EQ(rig.stream.trigger(GetParam().other), Outcome::Ignored);
    rig.clock.set(t0 + kFrameTime);
    EXPECT_EQ(rig.stream.trigger(GetParam().source), Outcome::Taken);
}

INSTANTIATE_TEST_SUITE_P(Sources, TriggerWhileBusy,
                         ::testing::Values(SourceRow{"Software", kTriggerSoftware, kTriggerLine0},
                                           SourceRow{"Line0", kTriggerLine0, kTriggerSoftware}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TriggerAcceptance, OnlyWhileStreamingWithTheTriggerOn) {
    Rig rig;
    EXPECT_EQ(rig.stream.trigger(kTriggerLine0), Outcome::Ignored);  // trigger off, not started
    rig.stream.start();
    EXPECT_EQ(rig.stream.trigger(kTriggerLine0), Outcome::Ignored);  // free run
    rig.triggerOn(kTriggerLine0);
    EXPECT_EQ(rig.stream.trigger(kTriggerLine0), Outcome::Taken);
    rig.stream.stop();
    rig.clock.advance(1h);
    EXPECT_EQ(rig.stream.trigger(kTriggerLine0), Outcome::Ignored);
}

TEST(TriggerAcceptance, AnUntimedCameraTakesEveryTriggerAndDeliversAtOnce) {
    Rig rig(sensor(0));
    rig.triggerOn(kTriggerSoftware);
    rig.stream.start();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.stream.trigger(kTriggerSoftware), Outcome::Taken);
    rig.clock.advance(5ms);
    for (uint32_t n = 1; n <= 3; ++n) {
        const auto s = rig.step();
        EXPECT_EQ(s.kind, Kind::Deliver);
        EXPECT_EQ(s.number, n);
        EXPECT_EQ(s.at, rig.clock.now());  // stamped when made
    }
    EXPECT_EQ(rig.step().kind, Kind::Idle);
}

// The frame of a trigger is read out at the end of the exposure and readout it began, and
// carries that instant however late the stream comes to it.
TEST(ReadoutSchedule, ATriggeredFrameCarriesTheEndOfItsReadout) {
    Rig rig;
    rig.triggerOn(kTriggerSoftware);
    rig.stream.start();
    EXPECT_EQ(rig.step().kind, Kind::Idle);
    const TimePoint t0 = rig.clock.now();
    ASSERT_EQ(rig.stream.trigger(kTriggerSoftware), Outcome::Taken);
    auto s = rig.step();
    EXPECT_EQ(s.kind, Kind::Wait);
    EXPECT_EQ(s.at, t0 + kFrameTime);
    rig.clock.set(t0 + kFrameTime - 1ns);
    EXPECT_EQ(rig.step().kind, Kind::Wait);
    // The second trigger after the first frame's readout; the stream comes late to both.
    rig.clock.set(t0 + kFrameTime + 5ms);
    ASSERT_EQ(rig.stream.trigger(kTriggerSoftware), Outcome::Taken);
    rig.clock.advance(1s);
    s = rig.step();
    EXPECT_EQ(s.kind, Kind::Deliver);
    EXPECT_EQ(s.number, 1u);
    EXPECT_EQ(s.at, t0 + kFrameTime);
    s = rig.step();
    EXPECT_EQ(s.kind, Kind::Deliver);
    EXPECT_EQ(s.number, 2u);
    EXPECT_EQ(s.at, t0 + kFrameTime + 5ms + kFrameTime);
    EXPECT_EQ(rig.step().kind, Kind::Idle);
}

TEST(ReadoutSchedule, TheExposureAtTheTriggerSetsTheReadout) {
    Rig rig;
    rig.triggerOn(kTriggerLine0);
    rig.stream.start();
    ASSERT_EQ(rig.camera.setExposure(1000000), MV_OK);  // 1 s
    const TimePoint t0 = rig.clock.now();
    ASSERT_EQ(rig.stream.trigger(kTriggerLine0), Outcome::Taken);
    ASSERT_EQ(rig.camera.setExposure(15), MV_OK);  // later changes leave that frame alone
    rig.clock.advance(500ms);
    EXPECT_EQ(rig.stream.trigger(kTriggerLine0), Outcome::Missed);
    const auto s = rig.step();
    EXPECT_EQ(s.kind, Kind::Wait);
    EXPECT_EQ(s.at, t0 + 1100ms);
}

struct DropRow {
    const char* name;
    void (*change)(Rig&);
};

// Pending triggers are not kept across a stop or a change of the trigger settings.
class PendingTriggers : public ::testing::TestWithParam<DropRow> {};

TEST_P(PendingTriggers, AreDropped) {
    Rig rig;
    rig.triggerOn(kTriggerLine0);
    rig.stream.start();
    ASSERT_EQ(rig.stream.trigger(kTriggerLine0), Outcome::Taken);
    GetParam().change(rig);
    rig.clock.advance(1h);
    EXPECT_EQ(rig.step().kind, Kind::Idle);
}

INSTANTIATE_TEST_SUITE_P(Changes, PendingTriggers,
                         ::testing::Values(DropRow{"Stop",
                                                   [](Rig& r) {
                                                       r.stream.stop();
                                                       r.stream.start();
                                                   }},
                                           DropRow{
                                               "SettingsChanged",
                                               [](Rig& r) { r.stream.triggerSettingsChanged(); }}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ReadoutSchedule, FrameNumbersStartAtOneForEachStart) {
    Rig rig(sensor(0));
    rig.stream.start();
    EXPECT_EQ(rig.step().number, 1u);
    EXPECT_EQ(rig.step().number, 2u);
    rig.stream.stop();
    EXPECT_EQ(rig.step().kind, Kind::Idle);
    rig.stream.start();
    EXPECT_EQ(rig.step().number, 1u);
}

// Free run: the first frame one frame time after the start, then one per frame time (the
// period of the frame rate when that is longer).
TEST(FreeRun, FramesFollowTheSlowerOfRateAndSensor) {
    struct Row {
        const char* name;
        double pixelClock, frameRate;
        Duration first, period;
    };
    const Row rows[] = {
        {"SensorBound", 1e6, 60, kFrameTime, kFrameTime},
        {"RateBound", 1e6, 2, kFrameTime, 500ms},
        {"UntimedAtRate", 0, 10, 0ms, 100ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(sensor(row.pixelClock, row.frameRate));
        EXPECT_EQ(rig.step().kind, Kind::Idle);
        rig.clock.advance(3s);  // opened a while before the start
        rig.stream.start();
        const TimePoint t0 = rig.clock.now();
        for (int i = 0; i < 4; ++i) {
            const TimePoint slot = t0 + row.first + i * row.period;
            if (rig.clock.now() < slot) {
                auto s = rig.step();
                EXPECT_EQ(s.kind, Kind::Wait);
                EXPECT_EQ(s.at, slot);
                rig.clock.set(slot);
            }
            const auto s = rig.step();
            EXPECT_EQ(s.kind, Kind::Deliver);
            EXPECT_EQ(s.at, slot);
            EXPECT_EQ(s.number, static_cast<uint32_t>(i + 1));
        }
    }
}

TEST(FreeRun, AnUntimedCameraAtRateZeroStampsEachFrameWhenMade) {
    Rig rig(sensor(0, 0));
    rig.stream.start();
    for (int i = 0; i < 3; ++i) {
        rig.clock.advance(7ms);
        const auto s = rig.step();
        EXPECT_EQ(s.kind, Kind::Deliver);
        EXPECT_EQ(s.at, rig.clock.now());
    }
}

// A host that held a callback past the next slots: the one frame read out meanwhile goes out at
// once with its slot's stamp, and the next is read out a frame time after the stream came
// back, never in a burst.
TEST(FreeRun, FallingBehindGivesNoCatchUpBurst) {
    Rig rig(sensor(1e6, 60));
    rig.stream.start();
    const TimePoint t0 = rig.clock.now();
    ASSERT_EQ(rig.step().kind, Kind::Wait);
    rig.clock.set(t0 + kFrameTime);
    ASSERT_EQ(rig.step().kind, Kind::Deliver);
    rig.clock.set(t0 + 5 * kFrameTime);  // the host held frame 1 for four frame times
    auto s = rig.step();
    EXPECT_EQ(s.kind, Kind::Deliver);
    EXPECT_EQ(s.number, 2u);
    EXPECT_EQ(s.at, t0 + 2 * kFrameTime);
    s = rig.step();
    EXPECT_EQ(s.kind, Kind::Wait);
    EXPECT_EQ(s.at, t0 + 6 * kFrameTime);
}

// After a pause (here: trigger mode on and off again) free run begins anew one frame time on.
TEST(FreeRun, ResumesOneFrameTimeAfterAPause) {
    Rig rig;
    rig.stream.start();
    ASSERT_EQ(rig.step().kind, Kind::Wait);
    rig.clock.advance(kFrameTime);
    ASSERT_EQ(rig.step().kind, Kind::Deliver);
    rig.triggerOn(kTriggerLine0);
    EXPECT_EQ(rig.step().kind, Kind::Idle);
    rig.clock.advance(10s);
    bool changed = false;
    ASSERT_EQ(rig.camera.setEnum("TriggerMode", 0, changed), MV_OK);
    const auto s = rig.step();
    EXPECT_EQ(s.kind, Kind::Wait);
    EXPECT_EQ(s.at, rig.clock.now() + kFrameTime);
}

TEST(Faults, SkippedNumbersThenIncompleteFramesThenDelivery) {
    Rig rig(sensor(0));
    rig.camera.faults = {2, 3, 5};  // two incomplete of 3 missing packets each, skip 5
    rig.stream.start();
    struct Expect {
        Kind kind;
        uint32_t number;
    };
    for (const Expect e : {Expect{Kind::Drop, 6}, Expect{Kind::Drop, 7}, Expect{Kind::Deliver, 8},
                           Expect{Kind::Deliver, 9}}) {
        const auto s = rig.step();
        EXPECT_EQ(s.kind, e.kind);
        EXPECT_EQ(s.number, e.number);
    }
    const MvSimStreamStats& stats = rig.stream.stats();
    EXPECT_EQ(stats.frameGaps, 5u);
    EXPECT_EQ(stats.framesIncomplete, 2u);
    EXPECT_EQ(stats.packetsMissing, 6u);
    EXPECT_EQ(stats.framesCompleted, 2u);
    // Spent: the camera's script is empty for its next session.
    EXPECT_EQ(rig.camera.faults.incompleteToCome, 0u);
    EXPECT_EQ(rig.camera.faults.numbersToSkip, 0u);
}

TEST(Faults, AVanishedCameraStreamsNothingAndALostSessionNeverAgain) {
    Rig rig(sensor(0));
    rig.stream.start();
    ASSERT_EQ(rig.step().kind, Kind::Deliver);
    rig.camera.vanished = true;
    EXPECT_EQ(rig.step().kind, Kind::Idle);
    rig.stream.lose(1234);
    rig.stream.lose(5678);  // the first loss is the one kept
    EXPECT_EQ(rig.stream.lostAtMs(), 1234);
    rig.camera.vanished = false;  // back, but this session stays lost
    rig.clock.advance(1h);
    EXPECT_EQ(rig.step().kind, Kind::Idle);
    EXPECT_EQ(rig.stream.trigger(kTriggerSoftware), Outcome::Ignored);
}

// idle() is what the control interface answers a test that must know no frame is still to
// come; it must hold exactly where next() would wait to be woken.
struct IdleRow {
    const char* name;
    void (*setUp)(Rig&);
    bool idle;
};

void PrintTo(const IdleRow& row, std::ostream* os) {
    *os << row.name;
}

class Idleness : public ::testing::TestWithParam<IdleRow> {};

TEST_P(Idleness, HoldsWhereNextWaitsToBeWoken) {
    Rig rig;
    GetParam().setUp(rig);
    EXPECT_EQ(rig.stream.idle(), GetParam().idle);
    EXPECT_EQ(rig.step().kind == Kind::Idle, GetParam().idle);
}

// Streaming with the software trigger on, one trigger taken: its frame is being read out.
void oneTriggerTaken(Rig& r) {
    r.triggerOn(kTriggerSoftware);
    r.stream.start();
    ASSERT_EQ(r.stream.trigger(kTriggerSoftware), Outcome::Taken);
}

INSTANTIATE_TEST_SUITE_P(
    States, Idleness,
    ::testing::Values(IdleRow{"NotStarted", [](Rig&) {}, true},
                      IdleRow{"FreeRun", [](Rig& r) { r.stream.start(); }, false},
                      IdleRow{"Stopped", [](Rig& r) { r.stream.start(), r.stream.stop(); }, true},
                      IdleRow{"TriggerOnNonePending",
                              [](Rig& r) { r.triggerOn(kTriggerLine0), r.stream.start(); }, true},
                      IdleRow{"TriggerTakenFrameBeingReadOut", oneTriggerTaken, false},
                      IdleRow{"TriggerAnswered",
                              [](Rig& r) {
                                  oneTriggerTaken(r);
                                  r.clock.advance(kFrameTime);
                                  ASSERT_EQ(r.step().kind, Kind::Deliver);
                              },
                              true},
                      IdleRow{"TriggerOfTheOtherSource",
                              [](Rig& r) {
                                  r.triggerOn(kTriggerLine0), r.stream.start();
                                  ASSERT_EQ(r.stream.trigger(kTriggerSoftware), Outcome::Ignored);
                              },
                              true},
                      IdleRow{"SettingsChangedWithOnePending",
                              [](Rig& r) { oneTriggerTaken(r), r.stream.triggerSettingsChanged(); },
                              true},
                      IdleRow{"LostWithOnePending",
                              [](Rig& r) { oneTriggerTaken(r), r.stream.lose(1234); }, true},
                      IdleRow{"VanishedInFreeRun",
                              [](Rig& r) { r.stream.start(), r.camera.vanished = true; }, true}),
    [](const ::testing::TestParamInfo<IdleRow>& p) { return std::string(p.param.name); });

TEST(CameraFeatures, EnumsAndRanges) {
    CameraModel camera(sensor(), 0);
    bool changed = true;
    EXPECT_EQ(camera.setEnum("TriggerMode", 2, changed), MVSIM_E_PARAMETER);
    EXPECT_FALSE(changed);
    EXPECT_EQ(camera.setEnum("TriggerSource", 1, changed), MVSIM_E_PARAMETER);
    EXPECT_EQ(camera.setEnum("triggermode", 1, changed), MVSIM_E_FEATURE);
    EXPECT_EQ(camera.setEnum("TriggerSource", kTriggerLine0, changed), MV_OK);
    EXPECT_FALSE(changed);  // already line 0
    EXPECT_EQ(camera.setEnum("TriggerSource", kTriggerSoftware, changed), MV_OK);
    EXPECT_TRUE(changed);
    EXPECT_EQ(camera.setExposureAuto(3), MVSIM_E_PARAMETER);
    EXPECT_EQ(camera.setBalanceWhiteAuto(2), MV_OK);
    EXPECT_EQ(camera.setExposure(14.5f), MVSIM_E_RANGE);
    EXPECT_EQ(camera.setGain(24.5f), MVSIM_E_RANGE);
    EXPECT_EQ(camera.setGain(24), MV_OK);
    MvFloatValue v{};
    v.nReserved[0] = 77;  // left as the caller had it
    camera.gainRange(v);
    EXPECT_EQ(v.fCurValue, 24);
    EXPECT_EQ(v.fMin, 0);
    EXPECT_EQ(v.fMax, 24);
    EXPECT_EQ(v.nReserved[0], 77u);
}

TEST(CameraFeatures, StartValuesWithinTheRange) {
    MvSimDevice d = sensor();
    d.exposureMin = 20000;
    d.gainMin = 2;
    d.gainMax = std::numeric_limits<float>::quiet_NaN();
    CameraModel camera(d, 0);
    MvFloatValue v{};
    camera.exposureRange(v);
    EXPECT_EQ(v.fCurValue, 20000);
    camera.gainRange(v);
    EXPECT_EQ(v.fCurValue, 2);
    EXPECT_TRUE(std::isnan(v.fMax));
    EXPECT_EQ(camera.setGain(1e9f), MV_OK);  // a bound that is not a number bounds nothing
}

}  // namespace
}  // namespace mvsim::sim
