// IStartCamera, IStopCamera and ICloseCamera as a state machine: state and request in, SDK
// calls, log lines, result and state out.

#include "HikFixture.h"

namespace lxtest {
namespace {

// Runs short sequences of open, start, stop, close and snap on the fixture's camera and compares
// the SDK calls, warnings and fields they leave behind. A table row first brings the camera into a
// state, then clears the traces and runs one action, so the expected calls and lines belong to
// that action alone. The later tests chain a refused call with a retry, because only the next call
// shows what the object remembered. What carries from step to step is whether the device is open,
// whether it is grabbing, and which grab mode was last applied. Refusals are scripted after the
// set-up, just before the calls they must hit.
const std::string kStartTail = "  -  CCameraHik::IStartCamera";
// Also expected when ICloseCamera meets a refused stop: the warning still names IStopCamera.
const std::string kStopTail = "  -  CCameraHik::IStopCamera";

enum class Op { Open, Start, Stop, Close, Snap };
// One step of a sequence, kept as plain data so that a row can list its set-up as a braced list.
// The mode is read for Op::Start only; the other operations leave it at its default.
struct Action {
    Op op;
    GrabMode mode = GrabModeNone;  // requested before Start
};
Action start(GrabMode mode) {
    return {Op::Start, mode};
}
const Action kOpen{Op::Open};
const Action kStop{Op::Stop};
const Action kClose{Op::Close};
const Action kSnap{Op::Snap};

// One SDK call to be refused. The count starts at the action, not at the beginning of the test:
// ModeChangeRefusedWhileGrabbing has already made a MV_CC_SetEnumValue call in its set-up, yet nth
// = 1 hits the first such call of the second start.
struct Refusal {
    const char* operation;
    std::uint32_t nth;
    int result;
};

// A row reads as set-up, action and scripted refusals, followed by everything expected afterwards.
// The call and log lists are compared whole and in order, so an empty list asserts that nothing
// was called or logged.
struct GrabCase {
    const char* name;
    std::vector<Action> before;
    Action action;
    std::vector<Refusal> refusals;  // scripted for the action only
    Lines calls;
    Lines logs;
    std::int32_t result;  // of IStartCamera; -1 for the others
    bool opened, grabbing;
    // The mode the object remembers as set on the device, which can differ from the requested one:
    // after a refused change from free run to hardware it is still free run.
    GrabMode applied;
};

class GrabTest : public HikTest, public ::testing::WithParamInterface<GrabCase> {
protected:
    // Performs one step through the camera's public methods. Set-up steps and the action under
    // test share it, so both take the same path.
    std::int32_t run(const Action& a) {
        switch (a.op) {
            case Op::Open:
                return camera->IOpenCamera();
            case Op::Start:
                // The request travels in a public field, not as an argument, so it has to be
                // written before the call that reads it.
                camera->m_eGrabMode = a.mode;
                return camera->IStartCamera();
            case Op::Stop:
                camera->IStopCamera();
                break;
            case Op::Close:
                camera->ICloseCamera();
                break;
            case Op::Snap:
                camera->ISnapCamera();
                break;
        }
        // Stop, close and snap return nothing to compare; -1 keeps their rows distinct from the 0
        // and 1 of IStartCamera.
        return -1;
    }
};

TEST_P(GrabTest, Transition) {
    const GrabCase& c = GetParam();
    // Results of set-up steps are not checked here. A set-up that went wrong shows up as a
    // mismatch in the checks below.
    for (const Action& a : c.before) run(a);
    // Must follow the set-up and precede the action, or the calls of opening and earlier starts
    // would appear in the expected lists.
    clearTraces();
    // Scripted this late so that the set-up steps cannot use up a refusal meant for the action.
    for (const Refusal& r : c.refusals) MvSim_ScriptResult(r.operation, r.nth, r.result);

    EXPECT_EQ(run(c.action), c.result);

    EXPECT_EQ(journal(), c.calls);
    EXPECT_EQ(logged(), c.logs);
    EXPECT_EQ(camera->m_bOpened, c.opened);
    EXPECT_EQ(camera->m_bGrabbing, c.grabbing);
    EXPECT_EQ(camera->m_eAppliedGrabMode, c.applied);
    // Invariant of every row: a device handle is held exactly while the camera is open. It must
    // hold even when stopping or destroying was refused, so a closed object never keeps a stale
    // handle.
    EXPECT_EQ(camera->m_hDevice != nullptr, camera->m_bOpened);
}

// The expected journal texts name h1, the handle of a test's first opening. A second opening gets
// h2, which is why the reopening row spells its call out.
const std::string kSource0 = "MV_CC_SetEnumValue(h1, \"TriggerSource\", 0)";
const std::string kSource7 = "MV_CC_SetEnumValue(h1, \"TriggerSource\", 7)";
const std::string kModeOn = "MV_CC_SetEnumValue(h1, \"TriggerMode\", 1)";
const std::string kModeOff = "MV_CC_SetEnumValue(h1, \"TriggerMode\", 0)";
const std::string kTrigger = "MV_CC_SetCommandValue(h1, \"TriggerSoftware\")";
const std::string kStartGrabbing = "MV_CC_StartGrabbing(h1)";
const std::string kStopGrabbing = "MV_CC_StopGrabbing(h1)";
const std::string kDestroy = "MV_CC_DestroyHandle(h1)";
constexpr int kRefused = MVSIM_E_SCRIPTED;                  // highest bit set
// With the highest bit set, the code is a negative int, and the warnings print it as signed
// decimal. Building the text from the constant keeps both in step.
const std::string kRefusedText = std::to_string(kRefused);  // shown negative
const auto HW = GrabModeHardwareTrigger;
const auto FR = GrabModeFreeRun;
// Both free-run modes send the same TriggerMode 0 but count as different modes, so switching
// between them sends it again.
const auto FR2 = GrabModeFreeRun2;
const auto SW = GrabModeSoftwareTrigger;

// Builds the whole expected line: level letter, quoted message, then the tail. The message
// \"Error: SetTriggerMode to on failed [5]\" becomes W, that text in quotes, and the IStartCamera
// tail.
std::string startWarning(const std::string& message) {
    return "W \"" + message + "\"" + kStartTail;
}

// The rows pin down one rule: trigger features are sent only when the requested mode differs from
// the applied one, and the new mode is recorded once they are all accepted. If TriggerMode is
// refused after TriggerSource passed, the applied mode stays None; if only StartGrabbing is
// refused, it is already FR. The applied mode outlives closing, so reopening with FR sends just
// StartGrabbing on h2. A refused stop leaves the camera grabbing, whereas closing goes on to
// destroy the handle and clears both flags whatever the SDK answers.
INSTANTIATE_TEST_SUITE_P(
    States, GrabTest,
    ::testing::Values(
        GrabCase{"StartBeforeOpen", {}, start(HW), {}, {}, {}, 0, false, false, GrabModeNone},
        GrabCase{"StartAfterClose",
                 {kOpen, kClose},
                 start(HW),
                 {},
                 {},
                 {},
                 0,
                 false,
                 false,
                 GrabModeNone},
        GrabCase{"FirstStartHardware",
                 {kOpen},
                 start(HW),
                 {},
                 {kSource0, kModeOn, kStartGrabbing},
                 {},
                 1,
                 true,
                 true,
                 HW},
        GrabCase{"FirstStartFreeRun",
                 {kOpen},
                 start(FR),
                 {},
                 {kModeOff, kStartGrabbing},
                 {},
                 1,
                 true,
                 true,
                 FR},
        GrabCase{"FirstStartFreeRun2",
                 {kOpen},
                 start(FR2),
                 {},
                 {kModeOff, kStartGrabbing},
                 {},
                 1,
                 true,
                 true,
                 FR2},
        GrabCase{"SoftwareSetsNoFeature",
                 {kOpen},
                 start(SW),
                 {},
                 {kStartGrabbing},
                 {},
                 1,
                 true,
                 true,
                 SW},
        GrabCase{"NoneSetsNoFeature",
                 {kOpen},
                 start(GrabModeNone),
                 {},
                 {kStartGrabbing},
                 {},
                 1,
                 true,
                 true,
                 GrabModeNone},
        GrabCase{"UnknownModeIsRecorded",
                 {kOpen},
                 start(static_cast<GrabMode>(9)),
                 {},
                 {kStartGrabbing},
                 {},
                 1,
                 true,
                 true,
                 static_cast<GrabMode>(9)},
        GrabCase{"StartWhileGrabbingSameMode",
                 {kOpen, start(HW)},
                 start(HW),
                 {},
                 {},
                 {},
                 1,
                 true,
                 true,
                 HW},
        GrabCase{"ModeChangedWhileGrabbing",
                 {kOpen, start(HW)},
                 start(FR),
                 {},
                 {kModeOff},
                 {},
                 1,
                 true,
                 true,
                 FR},
        GrabCase{"ModeChangedToHardwareWhileGrabbing",
                 {kOpen, start(FR)},
                 start(HW),
                 {},
                 {kSource0, kModeOn},
                 {},
                 1,
                 true,
                 true,
                 HW},
        GrabCase{"FreeRunToFreeRun2SetsModeAgain",
                 {kOpen, start(FR)},
                 start(FR2),
                 {},
                 {kModeOff},
                 {},
                 1,
                 true,
                 true,
                 FR2},
        GrabCase{"FreeRun2ToFreeRunSetsModeAgain",
                 {kOpen, start(FR2)},
                 start(FR),
                 {},
                 {kModeOff},
                 {},
                 1,
                 true,
                 true,
                 FR},
        GrabCase{"ModeChangeRefusedWhileGrabbing",
                 {kOpen, start(FR)},
                 start(HW),
                 {{"MV_CC_SetEnumValue", 1, kRefused}},
                 {kSource0},
                 {startWarning("Error: TriggerSource to line0 failed [" + kRefusedText + "]")},
                 0,
                 true,
                 true,
                 FR},
        GrabCase{"TriggerSourceRefused",
                 {kOpen},
                 start(HW),
                 {{"MV_CC_SetEnumValue", 1, kRefused}},
                 {kSource0},
                 {startWarning("Error: TriggerSource to line0 failed [" + kRefusedText + "]")},
                 0,
                 true,
                 false,
                 GrabModeNone},
        // An ordinary positive result shows as it is.
        GrabCase{"TriggerModeOnRefused",
                 {kOpen},
                 start(HW),
                 {{"MV_CC_SetEnumValue", 2, 5}},
                 {kSource0, kModeOn},
                 {startWarning("Error: SetTriggerMode to on failed [5]")},
                 0,
                 true,
                 false,
                 GrabModeNone},
        GrabCase{"TriggerModeOffRefused",
                 {kOpen},
                 start(FR),
                 {{"MV_CC_SetEnumValue", 1, kRefused}},
                 {kModeOff},
                 {startWarning("Error: SetTriggerMode to off failed [" + kRefusedText + "]")},
                 0,
                 true,
                 false,
                 GrabModeNone},
        GrabCase{"StartGrabbingRefusedKeepsTheNewMode",
                 {kOpen},
                 start(FR),
                 {{"MV_CC_StartGrabbing", 1, kRefused}},
                 {kModeOff, kStartGrabbing},
                 {startWarning("Error: StartGrabbing failed [" + kRefusedText + "]")},
                 0,
                 true,
                 false,
                 FR},
        GrabCase{"ReopenWithTheSameModeSetsNoFeature",
                 {kOpen, start(FR), kClose, kOpen},
                 start(FR),
                 {},
                 {"MV_CC_StartGrabbing(h2)"},
                 {},
                 1,
                 true,
                 true,
                 FR},
        GrabCase{"StartFreeRunAfterSnap",
                 {kOpen, kSnap},
                 start(FR),
                 {},
                 {kModeOff, kStartGrabbing},
                 {},
                 1,
                 true,
                 true,
                 FR},
        GrabCase{"StartHardwareAfterSnap",
                 {kOpen, kSnap},
                 start(HW),
                 {},
                 {kSource0, kModeOn, kStartGrabbing},
                 {},
                 1,
                 true,
                 true,
                 HW},
        GrabCase{"StopWhileGrabbing",
                 {kOpen, start(FR)},
                 kStop,
                 {},
                 {kStopGrabbing},
                 {},
                 -1,
                 true,
                 false,
                 FR},
        GrabCase{"StopWhileOpenOnly", {kOpen}, kStop, {}, {}, {}, -1, true, false, GrabModeNone},
        GrabCase{"StopWhileClosed", {}, kStop, {}, {}, {}, -1, false, false, GrabModeNone},
        GrabCase{"StopRefused",
                 {kOpen, start(FR)},
                 kStop,
                 {{"MV_CC_StopGrabbing", 1, kRefused}},
                 {kStopGrabbing},
                 {"W \"Error: StopGrabbing failed [" + kRefusedText + "]\"" + kStopTail},
                 -1,
                 true,
                 true,
                 FR},
        GrabCase{"CloseWhileGrabbing",
                 {kOpen, start(FR)},
                 kClose,
                 {},
                 {kStopGrabbing, kDestroy},
                 {},
                 -1,
                 false,
                 false,
                 FR},
        GrabCase{
            "CloseWhileOpen", {kOpen}, kClose, {}, {kDestroy}, {}, -1, false, false, GrabModeNone},
        GrabCase{"CloseWhenStopRefused",
                 {kOpen, start(FR)},
                 kClose,
                 {{"MV_CC_StopGrabbing", 1, kRefused}},
                 {kStopGrabbing, kDestroy},
                 {"W \"Error: StopGrabbing failed [" + kRefusedText + "]\"" + kStopTail},
                 -1,
                 false,
                 false,
                 FR},
        GrabCase{"CloseWhenDestroyRefused",
                 {kOpen},
                 kClose,
                 {{"MV_CC_DestroyHandle", 1, kRefused}},
                 {kDestroy},
                 {},
                 -1,
                 false,
                 false,
                 GrabModeNone},
        GrabCase{"CloseWhileClosed", {}, kClose, {}, {}, {}, -1, false, false, GrabModeNone},
        GrabCase{
            "SecondClose", {kOpen, kClose}, kClose, {}, {}, {}, -1, false, false, GrabModeNone}),
    [](const auto& row) { return std::string(row.param.name); });

// The sequences that need more than one step to show the fault.
TEST_F(HikTest, RefusedTriggerModeIsRetriedWithTheSource) {
    // No mode is assigned here; the calls expected below are those of a hardware-trigger start.
    open();
    // The first enum call, TriggerSource, passes and the second, TriggerMode, is refused. The
    // device is then half configured, so the retry has to send both again; resending only the
    // refused one would leave the journal without kSource0.
    MvSim_ScriptResult("MV_CC_SetEnumValue", 2, MVSIM_E_SCRIPTED);
    ASSERT_EQ(camera->IStartCamera(), 0);
    MvSim_ClearJournal();
    EXPECT_EQ(camera->IStartCamera(), 1);
    EXPECT_EQ(journal(), (Lines{kSource0, kModeOn, kStartGrabbing}));
}

TEST_F(HikTest, RefusedStartGrabbingIsRetriedWithoutTheFeatures) {
    open();
    camera->m_eGrabMode = GrabModeFreeRun;
    // TriggerMode has been accepted by the time this call is refused, so free run is already
    // recorded as applied. The retry therefore has only StartGrabbing left to send.
    MvSim_ScriptResult("MV_CC_StartGrabbing", 1, MVSIM_E_SCRIPTED);
    ASSERT_EQ(camera->IStartCamera(), 0);
    MvSim_ClearJournal();
    camera->IStopCamera();  // not grabbing: calls nothing
    EXPECT_EQ(camera->IStartCamera(), 1);
    EXPECT_EQ(journal(), Lines{kStartGrabbing});
}

TEST_F(HikTest, RefusedStopLeavesGrabbingSoStopIsRetried) {
    openAndGrab(GrabModeFreeRun);
    MvSim_ScriptResult("MV_CC_StopGrabbing", 1, MVSIM_E_SCRIPTED);
    camera->IStopCamera();
    MvSim_ClearJournal();
    EXPECT_EQ(camera->IStartCamera(), 1);  // still grabbing: no second start
    camera->IStopCamera();
    // One entry proves two things: the start in between reached no SDK call, and the second stop
    // was really sent. Had the refused stop cleared the grabbing flag, the journal would hold a
    // StartGrabbing as well.
    EXPECT_EQ(journal(), Lines{kStopGrabbing});
    EXPECT_FALSE(camera->m_bGrabbing);
}

TEST_F(HikTest, CloseKeepsTheImageFieldsUntilTheNextOpening) {
    openAndGrab(GrabModeFreeRun);
    ASSERT_TRUE(recorder.waitFor(3));
    camera->ICloseCamera();
    // Read after closing, when no more frames arrive. Free run may deliver further frames between
    // the wait and the close, so the count is checked as at least 3.
    const std::int32_t frames = camera->m_nFrameCount;
    EXPECT_GE(frames, 3);
    EXPECT_EQ(camera->m_nWidth, 64);
    EXPECT_NE(camera->m_pImageData, nullptr);
    EXPECT_EQ(camera->m_ePixelFormat, GRAY8);

    // The existing object picks up the new key at its next opening, so no new camera object is
    // needed.
    settings.strCameraKey = QStringLiteral("ModelB SN2");
    ASSERT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(camera->m_nFrameCount, 0);
    // Grabbing has not been started again, so no frame can have written these sizes: 32 by 16
    // comes from opening the second camera and replaces the 64 left by the first.
    EXPECT_EQ(camera->m_nWidth, 32);
    EXPECT_EQ(camera->m_nHeight, 16);
}

}  // namespace
}  // namespace lxtest
