// The station's matching as it runs: frames handed over one by one by each camera's
// FrameIntake, with the trigger stamps read from the pixels of a simulated camera; the
// memory it holds stays within its window however many triggers the run has.

#include <gtest/gtest.h>

#include "contract/CameraSettings.h"
#include "engine/FrameIntake.h"
#include "engine/StationMatcher.h"
#include "tests/support/FakeCameraObject.h"

namespace {

using lxcam::StationAnswer;
using lxcam::StationMatcher;

// A frame of 64 x 1 pixels of bytesPerPixel each, which the camera stamps as a simulated
// camera stamps a triggered frame.
void frameOf64(lxtest::FakeCameraObject& camera, int bytesPerPixel = 1) {
    camera.frame(64, 1, bytesPerPixel == 1 ? GRAY8 : GRAY16, 8 * bytesPerPixel, 64 * 2);
}

struct StampRow {
    const char* name;
    int bytesPerPixel;
    std::uint32_t stamp;
    int width;
    int spoiledPixel;  // -1: none; else set to 0x7F, a level of the pattern, not of a stamp
    std::optional<std::uint32_t> read;
};

void PrintTo(const StampRow& row, std::ostream* os) {
    *os << row.name;
}

class TriggerStamps : public ::testing::TestWithParam<StampRow> {};

TEST_P(TriggerStamps, AreReadFromPixels32To63) {
    CameraSettings settings;
    lxtest::FakeCameraObject camera(&settings);
    frameOf64(camera, GetParam().bytesPerPixel);
    camera.stamp(GetParam().stamp);
    camera.m_nWidth = GetParam().width;
    if (GetParam().spoiledPixel >= 0)
        camera.pixels()[static_cast<std::size_t>(GetParam().spoiledPixel *
                                                 GetParam().bytesPerPixel)] = 0x7F;
    EXPECT_EQ(lxcam::triggerStamp(camera), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TriggerStamps,
    ::testing::Values(StampRow{"OnesAndZeros", 1, 0xA5000F01u, 64, -1, 0xA5000F01u},
                      StampRow{"AllOnes", 1, 0xFFFFFFFFu, 64, -1, 0xFFFFFFFFu},
                      StampRow{"AllZeros", 1, 0, 64, -1, 0u},
                      StampRow{"SixteenBitPixels", 2, 77, 64, -1, 77u},
                      StampRow{"LastBitNotAStampLevel", 1, 77, 64, 63, std::nullopt},
                      StampRow{"FirstBitNotAStampLevel", 1, 77, 64, 32, std::nullopt},
                      StampRow{"TooNarrow", 1, 77, 63, -1, std::nullopt}),
    [](const ::testing::TestParamInfo<StampRow>& p) { return std::string(p.param.name); });

// Two cameras through their frame intakes: A answers triggers 1 .. 4, B misses trigger 2
// and answers 3 and 4, each frame stamped with its trigger.
struct MissRow {
    const char* name;
    bool readsStamps;
    std::int64_t incompleteTrigger;  // the one set that is incomplete, missing B
};

void PrintTo(const MissRow& row, std::ostream* os) {
    *os << row.name;
}

class StationMiss : public ::testing::TestWithParam<MissRow> {};

TEST_P(StationMiss, PutsEachFrameIntoItsSet) {
    StationMatcher matcher({QStringLiteral("A"), QStringLiteral("B")});
    lxcam::FrameSignal signal;
    lxcam::FrameIntake a({0}, &signal), b({0}, &signal);
    a.matchInto(matcher, 0, GetParam().readsStamps);
    b.matchInto(matcher, 1, GetParam().readsStamps);
    CameraSettings settings;
    lxtest::FakeCameraObject cameraA(&settings), cameraB(&settings);
    frameOf64(cameraA);
    frameOf64(cameraB);
    for (std::uint32_t trigger = 1; trigger <= 4; ++trigger) {
        matcher.fired(trigger);
        cameraA.stamp(trigger);
        cameraA.deliver(a);
        if (trigger != 2) {
            cameraB.stamp(trigger);
            cameraB.deliver(b);
        }
    }
    const lxcam::StationReport r = matcher.report(4);
    EXPECT_EQ(r.completeSets, 3);
    EXPECT_EQ(r.incompleteSets, 1);
    ASSERT_EQ(r.firstIncomplete.size(), 1u);
    EXPECT_EQ(r.firstIncomplete[0].trigger, GetParam().incompleteTrigger);
    EXPECT_EQ(r.firstIncomplete[0].missing, QStringList{QStringLiteral("B")});
    EXPECT_EQ(b.progress().frames, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StationMiss,
    ::testing::Values(MissRow{"StampsNameTheMissedTrigger", true, 2},
                      // A camera without stamps (the maker's SDK, a GenICam camera) goes in
                      // order: its late frames fill the sets from the miss on.
                      MissRow{"WithoutStampsTheLastSetLacks", false, 4}),
    [](const ::testing::TestParamInfo<MissRow>& p) { return std::string(p.param.name); });

// Many times the window of triggers: camera C misses every 1000th trigger, camera B's frames
// come 50 triggers behind A's. The sets held open stay within the window all along, and the
// figures are those of every set; the spread's median comes from every set, beyond the first
// ones kept exactly, and stays within the smallest and the largest.
struct ManyRow {
    const char* name;
    std::int64_t earlySpreadNs;  // of the sets up to trigger 60000
    std::int64_t lateSpreadNs;   // of the later ones, most of the sets
    double medianMs;
    double withinMs;  // 0: exactly
};

void PrintTo(const ManyRow& row, std::ostream* os) {
    *os << row.name;
}

class StationMatcherMemory : public ::testing::TestWithParam<ManyRow> {};

TEST_P(StationMatcherMemory, StaysWithinItsWindowOverManyTriggers) {
    constexpr std::int64_t kLag = 50;
    constexpr std::int64_t kTriggers = 4 * StationMatcher::kWindow + 7;
    StationMatcher matcher({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    std::int64_t mostOpen = 0;
    const auto at = [](std::int64_t trigger) { return trigger * 1000000; };
    const auto stamped = [](std::int64_t trigger, std::int64_t arrivalNs) {
        return StationAnswer{static_cast<std::uint32_t>(trigger), arrivalNs};
    };
    for (std::int64_t t = 1; t <= kTriggers + kLag; ++t) {
        if (t <= kTriggers) {
            matcher.fired(t);
            matcher.add(0, stamped(t, at(t)));
            if (t % 1000 != 0)
                matcher.add(2, stamped(t, at(t)));
        }
        if (t > kLag) {
            const std::int64_t b = t - kLag;
            const std::int64_t spread =
                b <= 60000 ? GetParam().earlySpreadNs : GetParam().lateSpreadNs;
            matcher.add(1, stamped(b, at(b) + spread));
        }
        mostOpen = std::max(mostOpen, matcher.openSets());
    }
    EXPECT_LE(mostOpen, StationMatcher::kWindow);
    EXPECT_EQ(matcher.openSets(), StationMatcher::kWindow);
    const lxcam::StationReport r = matcher.report(kTriggers);
    EXPECT_EQ(matcher.openSets(), 0);
    const std::int64_t missed = kTriggers / 1000;
    EXPECT_EQ(r.completeSets, kTriggers - missed);
    EXPECT_EQ(r.incompleteSets, missed);
    ASSERT_EQ(r.firstIncomplete.size(), lxcam::kShownIncompleteSets);
    for (std::size_t i = 0; i < r.firstIncomplete.size(); ++i) {
        EXPECT_EQ(r.firstIncomplete[i].trigger, 1000 * static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(r.firstIncomplete[i].missing, QStringList{QStringLiteral("C")});
    }
    ASSERT_TRUE(r.spread);
    if (GetParam().withinMs == 0)
        EXPECT_DOUBLE_EQ(r.spread->medianMs, GetParam().medianMs);
    else
        EXPECT_NEAR(r.spread->medianMs, GetParam().medianMs, GetParam().withinMs);
    EXPECT_DOUBLE_EQ(r.spread->maxMs, GetParam().lateSpreadNs / 1e6);
}

// 50175 ns lies at the top of its histogram bucket (49920 .. 50175), whose middle is below it.
INSTANTIATE_TEST_SUITE_P(Rows, StationMatcherMemory,
                         ::testing::Values(ManyRow{"EverySpreadAlike", 50175, 50175, 0.050175, 0},
                                           ManyRow{"LaterSpreadsOutnumberTheKeptOnes", 1000, 50175,
                                                   0.050175, 0.050175 / 256}),
                         [](const ::testing::TestParamInfo<ManyRow>& p) {
                             return std::string(p.param.name);
                         });

// A frame three windows ahead of the open sets (its camera's answers to the triggers between
// never came) moves the window past sets that were never held: they are counted incomplete, and
// only the set the frame opened is open.
TEST(StationMatcherWindow, AJumpPastTheWindowLeavesOnlyTheNewSetOpen) {
    StationMatcher matcher({QStringLiteral("A"), QStringLiteral("B")});
    const std::int64_t ahead = 3 * StationMatcher::kWindow;
    matcher.fired(ahead);
    matcher.add(0, {1u, 0});
    matcher.add(0, {static_cast<std::uint32_t>(ahead), 1});
    EXPECT_EQ(matcher.openSets(), 1);
    const lxcam::StationReport r = matcher.report(ahead);
    EXPECT_EQ(r.completeSets, 0);
    EXPECT_EQ(r.incompleteSets, ahead);
}

// A stamp far beyond the rounds sent (another's pulse, a source that was not reset) answers no
// set and does not move the window past the sets still open; a frame that comes a window's
// width of triggers late answers none any more.
TEST(StationMatcherWindow, StrayStampsLeaveItAndLateFramesAnswerNone) {
    StationMatcher matcher({QStringLiteral("A"), QStringLiteral("B")});
    matcher.fired(2);
    matcher.add(0, {1u, 0});
    EXPECT_EQ(matcher.openSets(), 1);
    matcher.add(0, {0xFFFFFFF0u, 1});
    matcher.add(1, {1u, 2});
    const lxcam::StationReport stray = matcher.report(2);
    EXPECT_EQ(stray.completeSets, 1);
    EXPECT_EQ(stray.incompleteSets, 1);

    StationMatcher late({QStringLiteral("A"), QStringLiteral("B")});
    const std::int64_t far = StationMatcher::kWindow + 1;
    late.fired(far);
    late.add(0, {1u, 0});
    late.add(0, {static_cast<std::uint32_t>(far), 1});
    late.add(1, {1u, 2});  // trigger 1 left the window with A's frame for trigger kWindow + 1
    late.add(1, {static_cast<std::uint32_t>(far), 3});
    late.add(0, {2u, 4});  // trigger 2 is still in it
    late.add(1, {2u, 5});
    EXPECT_EQ(late.openSets(), 2);
    const lxcam::StationReport r = late.report(far);
    EXPECT_EQ(late.openSets(), 0);
    EXPECT_EQ(r.completeSets, 2);
    EXPECT_EQ(r.incompleteSets, far - 2);
    EXPECT_EQ(r.firstIncomplete[0].trigger, 1);
    EXPECT_EQ(r.firstIncomplete[0].missing, QStringList{QStringLiteral("B")});
    EXPECT_EQ(r.firstIncomplete[1].trigger, 3);
    EXPECT_EQ(r.firstIncomplete[1].missing,
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

}  // namespace
