// The grab loop's pacing and end conditions, and the parts that take a camera's frames, with a
// camera object that answers triggers synchronously as scripted: no SDK, no thread, no timing
// assumptions beyond "eventually".

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "contract/CameraSettings.h"
#include "engine/EveryKth.h"
#include "engine/FrameIntake.h"
#include "engine/FrameTiming.h"
#include "engine/GrabLoop.h"
#include "engine/KeepLast.h"
#include "lxcam/Summary.h"
#include "tests/support/FakeCameraObject.h"

namespace {

using lxcam::GrabPlan;

// One camera's frame intake with its timing, as a camera session composes them.
struct FrameRecorder {
    explicit FrameRecorder(std::int64_t frameLimit, lxcam::Clock::time_point (*now)() = nullptr)
        : intake(config(frameLimit, now), &signal), timing(frameLimit) {
        intake.add(timing);
    }
    static lxcam::FrameIntake::Config config(std::int64_t frameLimit,
                                             lxcam::Clock::time_point (*now)()) {
        lxcam::FrameIntake::Config c;
        c.frameLimit = frameLimit;
        if (now != nullptr)
            c.now = now;
        return c;
    }
    lxcam::FrameSignal signal;
    lxcam::FrameIntake intake;
    lxcam::FrameTiming timing;
};

// A 4 x 2 GRAY8 camera whose frames carry their number in their first byte.
class NumberedCamera final : public lxtest::FakeCameraObject {
public:
    explicit NumberedCamera(CameraSettings* settings) : FakeCameraObject(settings) {
        frame(4, 2, GRAY8, 8);
        numberFrames();
    }
    using FakeCameraObject::deliver;
    void deliver(FrameRecorder& recorder) { deliver(recorder.intake); }
};

struct Harness {
    CameraSettings settings;
    NumberedCamera camera{&settings};

    // The plan of a grab of this one camera.
    lxcam::LoopOutcome run(FrameRecorder& recorder, GrabPlan plan) {
        lxcam::FrameIntake& intake = recorder.intake;
        plan.cameras = {GrabPlan::Camera{[&intake] { return intake.progress(); }, {}, {}, {}}};
        return lxcam::runGrabLoop(plan, recorder.signal, [] { return false; });
    }
};

TEST(GrabLoop, MissedTriggerShowsInTheTotalsAndEndsInTimeout) {
    Harness h;
    FrameRecorder recorder(5);
    int fired = 0;
    GrabPlan plan;
    plan.frames = 5;
    plan.timeoutMs = 2000;  // a stalled thread between triggers must not look like the miss
    plan.rateHz = 1000;
    plan.fire = [&] {
        if (++fired != 2)
            h.camera.deliver(recorder);
    };
    const lxcam::LoopOutcome outcome = h.run(recorder, plan);
    EXPECT_EQ(outcome.stopReason, lxcam::StopReason::Timeout);
    EXPECT_EQ(outcome.triggersSent, 5);  // exactly N triggers, not one more to make up
    EXPECT_EQ(recorder.intake.progress().frames, 4);
}

TEST(GrabLoop, EachTriggerWaitsForTheFrameBefore) {
    Harness h;
    FrameRecorder recorder(0);
    std::int64_t framesAtFire = -1;
    bool overlapped = false;
    GrabPlan plan;
    plan.frames = 6;
    plan.timeoutMs = 300;
    plan.fire = [&] {
        const std::int64_t frames = recorder.intake.progress().frames;
        overlapped = overlapped || frames == framesAtFire;  // fired again with no new frame
        framesAtFire = frames;
        if (frames < 3)  // the fourth trigger goes unanswered
            h.camera.deliver(recorder);
    };
    const lxcam::LoopOutcome outcome = h.run(recorder, plan);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(outcome.stopReason, lxcam::StopReason::Timeout);
    EXPECT_EQ(outcome.triggersSent, 4);
}

TEST(GrabLoop, FramesBeyondTheLimitAreNotCounted) {
    Harness h;
    FrameRecorder recorder(3);
    GrabPlan plan;
    plan.frames = 3;
    plan.fire = [&] {
        h.camera.deliver(recorder);
        h.camera.deliver(recorder);
    };
    const lxcam::LoopOutcome outcome = h.run(recorder, plan);
    EXPECT_EQ(outcome.stopReason, lxcam::StopReason::Frames);
    EXPECT_EQ(outcome.triggersSent, 2);
    EXPECT_EQ(recorder.timing.timing().frames, 3);
    EXPECT_EQ(recorder.timing.lastModuleFrameCount(), 3);
}

TEST(GrabLoop, TimedRunEndsOnTimeWhenEveryTriggerIsAnswered) {
    Harness h;
    FrameRecorder recorder(0);
    GrabPlan plan;
    plan.seconds = 0.2;
    plan.timeoutMs = 60000;
    plan.rateHz = 100;
    plan.fire = [&] { h.camera.deliver(recorder); };
    const lxcam::LoopOutcome outcome = h.run(recorder, plan);
    EXPECT_EQ(outcome.stopReason, lxcam::StopReason::Seconds);
    ASSERT_TRUE(outcome.triggersSent);
    EXPECT_GT(*outcome.triggersSent, 0);
    EXPECT_EQ(recorder.timing.timing().frames, *outcome.triggersSent);
}

// Each trigger is answered only when the next one is fired: at the end of the time the last
// one is still due, and the run waits for it (here in vain, so it ends by the timeout) instead
// of ending on time with that trigger unanswered.
TEST(GrabLoop, TimedRunWaitsForTheAnswerOfItsLastTrigger) {
    Harness h;
    FrameRecorder recorder(0);
    int fired = 0;
    GrabPlan plan;
    plan.seconds = 0.2;
    plan.timeoutMs = 300;
    plan.rateHz = 100;
    plan.fire = [&] {
        if (fired++ > 0)
            h.camera.deliver(recorder);  // the answer to the trigger before
    };
    const lxcam::LoopOutcome outcome = h.run(recorder, plan);
    EXPECT_EQ(outcome.stopReason, lxcam::StopReason::Timeout);
    ASSERT_TRUE(outcome.triggersSent);
    EXPECT_EQ(recorder.timing.timing().frames, *outcome.triggersSent - 1);
}

// Each trigger is answered when the next one is fired, so one is always due; the timeout
// counts from the trigger that is still unanswered, not from the first of the run, and a run
// longer than the timeout ends with all its frames.
TEST(GrabLoop, TimeoutCountsFromTheTriggerStillDue) {
    Harness h;
    FrameRecorder recorder(50);
    int fired = 0;
    GrabPlan plan;
    plan.frames = 50;
    plan.timeoutMs = 1500;
    plan.rateHz = 20;  // 2.5 s of triggers
    plan.fire = [&] {
        if (fired++ > 0)
            h.camera.deliver(recorder);  // the answer to the trigger before
        if (fired == 50)
            h.camera.deliver(recorder);  // and the last one's own
    };
    const lxcam::LoopOutcome outcome = h.run(recorder, plan);
    EXPECT_EQ(outcome.stopReason, lxcam::StopReason::Frames);
    EXPECT_EQ(recorder.timing.timing().frames, 50);
}

TEST(GrabLoop, CameraThatNeverDeliversTimesOut) {
    Harness h;
    FrameRecorder recorder(0);
    GrabPlan plan;
    plan.frames = 10;
    plan.timeoutMs = 100;
    const lxcam::LoopOutcome outcome = h.run(recorder, plan);
    EXPECT_EQ(outcome.stopReason, lxcam::StopReason::Timeout);
    EXPECT_FALSE(outcome.triggersSent);
}

// Two cameras on one loop, as a station of two: the frame limits are each camera's own.
struct Station {
    Station(std::int64_t limitA, std::int64_t limitB)
        : a(FrameRecorder::config(limitA, nullptr), &signal),
          b(FrameRecorder::config(limitB, nullptr), &signal) {}
    CameraSettings settings;
    NumberedCamera cameraA{&settings}, cameraB{&settings};
    lxcam::FrameSignal signal;
    lxcam::FrameIntake a, b;

    lxcam::LoopOutcome run(GrabPlan plan) {
        plan.cameras.resize(2);
        plan.cameras[0].frames = [this] { return a.progress(); };
        plan.cameras[1].frames = [this] { return b.progress(); };
        return lxcam::runGrabLoop(plan, signal, [] { return false; });
    }
};

// A round goes out once every camera answered the one before; the camera that owes its answer
// is the one named for the timeout.
TEST(StationLoop, EachRoundWaitsForEveryCamera) {
    Station st(0, 0);
    GrabPlan plan;
    plan.frames = 5;
    plan.timeoutMs = 300;
    plan.fire = [&] {
        st.cameraA.deliver(st.a);
        if (st.b.progress().frames < 2)  // B answers the first two rounds only
            st.cameraB.deliver(st.b);
    };
    const lxcam::LoopOutcome outcome = st.run(plan);
    EXPECT_EQ(outcome.stopReason, lxcam::StopReason::Timeout);
    EXPECT_EQ(outcome.triggersSent, 3);
    EXPECT_EQ(outcome.timedOut, std::vector<std::size_t>{1});
}

// Running by itself, a camera that has all its frames owes none while the other goes on for
// longer than the timeout.
TEST(StationLoop, ACameraAtItsLimitOwesNoFrame) {
    Station st(1, 6);
    st.cameraA.deliver(st.a);
    GrabPlan plan;
    plan.timeoutMs = 2000;
    double lastB = -1;
    plan.progress = [&](std::int64_t, double seconds, std::optional<std::int64_t>) {
        if (seconds - lastB >= 0.4) {  // B: a frame every 0.4 s or so, 2.4 s in all
            lastB = seconds;
            st.cameraB.deliver(st.b);
        }
    };
    const lxcam::LoopOutcome outcome = st.run(plan);
    EXPECT_EQ(outcome.stopReason, lxcam::StopReason::Frames) << outcome.elapsedSeconds;
    EXPECT_EQ(st.b.progress().frames, 6);
}

struct EndRow {
    const char* name;
    bool failedB, lostB;
    lxcam::StopReason reason;
};

void PrintTo(const EndRow& row, std::ostream* os) {
    *os << row.name;
}

class StationLoopEnd : public ::testing::TestWithParam<EndRow> {};

// What one camera brings ends the run of all: a consumer that cannot go on, or a loss, named.
TEST_P(StationLoopEnd, OneCameraEndsTheRun) {
    Station st(0, 0);
    GrabPlan plan;
    plan.frames = 3;
    plan.timeoutMs = 60000;
    plan.cameras.resize(2);
    const bool failed = GetParam().failedB, lost = GetParam().lostB;
    plan.cameras[1].failed = [&] { return failed && st.b.progress().frames > 0; };
    plan.cameras[1].lost = [&] { return lost && st.b.progress().frames > 0; };
    st.cameraB.deliver(st.b);
    const lxcam::LoopOutcome outcome = st.run(plan);
    EXPECT_EQ(outcome.stopReason, GetParam().reason);
    const bool named = GetParam().reason == lxcam::StopReason::Lost;
    EXPECT_EQ(outcome.lostCamera, named ? std::optional<std::size_t>(1) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StationLoopEnd,
    ::testing::Values(EndRow{"ConsumerFailed", true, false, lxcam::StopReason::Output},
                      EndRow{"CameraLost", false, true, lxcam::StopReason::Lost},
                      EndRow{"FailedBeforeLost", true, true, lxcam::StopReason::Output}),
    [](const ::testing::TestParamInfo<EndRow>& p) { return std::string(p.param.name); });

// Keeps what it is offered: the frame's number and its first pixel, read while it is lent.
struct OfferedFrames {
    std::vector<std::pair<std::int64_t, int>> offers;
    lxcam::EveryKth::Writer writer(bool takesUnformatted = false) {
        lxcam::EveryKth::Writer w;
        w.offer = [this](const ICameraObject& camera, std::int64_t frame,
                         lxcam::Clock::time_point) {
            offers.emplace_back(frame, static_cast<const unsigned char*>(camera.m_pImageData)[0]);
        };
        w.takesUnformatted = takesUnformatted;
        return w;
    }
};

TEST(FrameConsumers, EveryKthFrameIsOfferedWhileItsPixelsAreLent) {
    CameraSettings settings;
    NumberedCamera camera(&settings);
    OfferedFrames sink;
    FrameRecorder recorder(0);
    lxcam::KeepLast keepLast(0, lxcam::Clock::duration::zero());
    lxcam::EveryKth every(2, sink.writer());
    recorder.intake.add(keepLast);
    recorder.intake.add(every);
    for (int i = 0; i < 5; ++i) camera.deliver(recorder);
    const std::vector<std::pair<std::int64_t, int>> expected{{2, 2}, {4, 4}};
    EXPECT_EQ(sink.offers, expected);  // the pixels of that frame, not of a later one

    lxcam::FrameCopy last;
    ASSERT_TRUE(keepLast.takeLastFrame(last));
    EXPECT_EQ(last.index, 5);
}

// A frame announced as None is offered only to a writer that takes it (raw bytes); otherwise it
// counts as a save without a format.
TEST(FrameConsumers, UnformattedFramesGoOnlyToAWriterThatTakesThem) {
    for (const bool takes : {false, true}) {
        CameraSettings settings;
        NumberedCamera camera(&settings);
        camera.m_ePixelFormat = None;
        OfferedFrames sink;
        lxcam::EveryKth every(1, sink.writer(takes));
        FrameRecorder recorder(0);
        recorder.intake.add(every);
        for (int i = 0; i < 3; ++i) camera.deliver(recorder);
        EXPECT_EQ(sink.offers.size(), takes ? 3u : 0u) << takes;
        EXPECT_EQ(every.savesWithoutFormat(), takes ? 0 : 3) << takes;
    }
}

// A pool that cannot hold the camera's first frame takes nothing, and says so; one that can
// holds it.
TEST(FrameConsumers, APoolWithoutRoomForTheFirstFrameTakesNone) {
    for (const std::uint64_t pool : {std::uint64_t{7}, std::uint64_t{8}}) {  // a frame: 8 bytes
        CameraSettings settings;
        NumberedCamera camera(&settings);
        OfferedFrames sink;
        lxcam::EveryKth::Writer writer = sink.writer();
        writer.poolBytes = pool;
        lxcam::EveryKth every(1, writer);
        FrameRecorder recorder(0);
        recorder.intake.add(every);
        for (int i = 0; i < 2; ++i) camera.deliver(recorder);
        const bool fits = pool == 8;
        EXPECT_EQ(sink.offers.size(), fits ? 2u : 0u) << pool;
        EXPECT_EQ(every.failed(), !fits) << pool;
        EXPECT_EQ(recorder.intake.failed(), !fits) << pool;
        EXPECT_EQ(every.firstFormat().width, 4) << pool;
    }
}

struct LastCopyRow {
    const char* name;
    std::int64_t frameLimit;
    std::chrono::milliseconds interval;
    int framesBefore, framesAfterPause;  // delivered back to back, around a pause
    std::int64_t savedIndex;
};

void PrintTo(const LastCopyRow& row, std::ostream* os) {
    *os << row.name;
}

class KeepLastCopy : public ::testing::TestWithParam<LastCopyRow> {};

// The pixels kept for --save are those of the frame the rule names, not of a later frame.
TEST_P(KeepLastCopy, KeepsTheFrameTheRuleNames) {
    const LastCopyRow& row = GetParam();
    CameraSettings settings;
    NumberedCamera camera(&settings);
    FrameRecorder recorder(row.frameLimit);
    lxcam::KeepLast keepLast(row.frameLimit, row.interval);
    recorder.intake.add(keepLast);
    for (int i = 0; i < row.framesBefore; ++i) camera.deliver(recorder);
    if (row.framesAfterPause > 0) {
        std::this_thread::sleep_for(row.interval + std::chrono::milliseconds(50));
        for (int i = 0; i < row.framesAfterPause; ++i) camera.deliver(recorder);
    }
    lxcam::FrameCopy last;
    ASSERT_TRUE(keepLast.takeLastFrame(last));
    EXPECT_EQ(last.index, row.savedIndex);
    EXPECT_EQ(last.bytes.at(0), static_cast<unsigned char>(row.savedIndex));
}

using std::chrono::hours;
using std::chrono::milliseconds;
INSTANTIATE_TEST_SUITE_P(
    Rows, KeepLastCopy,
    ::testing::Values(
        // A consumer that copied every frame would keep frame 30 in the rows that keep 1.
        LastCopyRow{"LimitsFrame", 40, hours(1), 40, 0, 40},
        LastCopyRow{"FramesAfterTheLimitAreNotTaken", 5, hours(1), 9, 0, 5},
        LastCopyRow{"NoLimitKeepsTheFirstWithinTheInterval", 0, hours(1), 30, 0, 1},
        LastCopyRow{"LimitNotReachedKeepsTheFirstWithinTheInterval", 100, hours(1), 30, 0, 1},
        LastCopyRow{"ZeroIntervalCopiesEveryFrame", 0, milliseconds(0), 30, 0, 30},
        LastCopyRow{"FirstFrameAfterTheIntervalIsCopied", 0, milliseconds(200), 3, 4, 4}),
    [](const ::testing::TestParamInfo<LastCopyRow>& p) { return std::string(p.param.name); });

// A clock the test moves by hand.
std::int64_t g_nowMs = 0;
lxcam::Clock::time_point fakeNow() {
    return lxcam::Clock::time_point(std::chrono::milliseconds(g_nowMs));
}

struct ClockedCopyRow {
    const char* name;
    bool keepLast;
    std::vector<std::int64_t> arrivalsMs;  // one frame at each time
    std::int64_t savedIndex;               // 0: no frame kept
};

void PrintTo(const ClockedCopyRow& row, std::ostream* os) {
    *os << row.name;
}

class KeepLastClockedCopy : public ::testing::TestWithParam<ClockedCopyRow> {};

// The keep-last part as the grab command composes it, with its default copy interval, on a
// clock that moves only when told: about ten copies a second at most, none without --save.
TEST_P(KeepLastClockedCopy, CopiesTheFramesTheDefaultIntervalNames) {
    const ClockedCopyRow& row = GetParam();
    CameraSettings settings;
    NumberedCamera camera(&settings);
    FrameRecorder recorder(0, fakeNow);
    lxcam::KeepLast keepLast;
    if (row.keepLast)
        recorder.intake.add(keepLast);
    for (const std::int64_t at : row.arrivalsMs) {
        g_nowMs = at;
        camera.deliver(recorder);
    }
    lxcam::FrameCopy last;
    ASSERT_EQ(keepLast.takeLastFrame(last), row.savedIndex != 0);
    if (row.savedIndex != 0) {
        EXPECT_EQ(last.index, row.savedIndex);
        EXPECT_EQ(last.bytes.at(0), static_cast<unsigned char>(row.savedIndex));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeepLastClockedCopy,
    ::testing::Values(ClockedCopyRow{"WithinTheIntervalKeepsTheFirst", true, {1000, 1050, 1099}, 1},
                      ClockedCopyRow{"AtTheIntervalCopiesAgain", true, {1000, 1050, 1100, 1150}, 3},
                      ClockedCopyRow{"OneCopyATenthOfASecond", true, {0, 100, 200, 300, 350}, 4},
                      ClockedCopyRow{"NoSaveNoCopy", false, {0, 100, 200, 300}, 0}),
    [](const ::testing::TestParamInfo<ClockedCopyRow>& p) { return std::string(p.param.name); });

TEST(FrameTiming, HugeFrameLimitDoesNotPreallocate) {
    lxcam::FrameTiming timing(std::numeric_limits<std::int64_t>::max());
    EXPECT_LT(timing.timing().intervalsNs.capacity(), std::size_t{1} << 20);
}

TEST(Summary, MedianOfAnEvenCountIsTheMeanOfTheMiddleTwo) {
    const lxcam::IntervalStats odd = lxcam::intervalStats({5000000, 1000000, 3000000}, 1, 9);
    EXPECT_DOUBLE_EQ(odd.medianMs, 3.0);
    const lxcam::IntervalStats even =
        lxcam::intervalStats({4000000, 1000000, 3000000, 2000000}, 1000000, 4000000);
    EXPECT_DOUBLE_EQ(even.medianMs, 2.5);
    EXPECT_DOUBLE_EQ(even.minMs, 1.0);
    EXPECT_DOUBLE_EQ(even.maxMs, 4.0);
}

}  // namespace
