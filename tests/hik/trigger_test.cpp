// ISnapCamera: the switch to the software trigger happens once, then one trigger per call.

#include "HikFixture.h"

namespace lxtest {
namespace {

const std::string kSource7 = "MV_CC_SetEnumValue(h1, \"TriggerSource\", 7)";
const std::string kModeOn = "MV_CC_SetEnumValue(h1, \"TriggerMode\", 1)";
const std::string kTrigger = "MV_CC_SetCommandValue(h1, \"TriggerSoftware\")";
const std::string kSnapTail = "  -  CCameraHik::ISnapCamera";
const std::string kRefusedText = std::to_string(MVSIM_E_SCRIPTED);

struct SnapCase {
    const char* name;
    std::vector<std::pair<const char*, std::uint32_t>> refusals;  // operation, nth
    int snaps;
    Lines calls;
    Lines logs;
    GrabMode applied;
};

class SnapTest : public HikTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(SnapTest, SwitchesOnceThenTriggers) {
    const SnapCase& c = GetParam();
    open();  // open, not grabbing: the snap still switches and triggers
    for (const auto& [operation, nth] : c.refusals) {
        MvSim_ScriptResult(operation, nth, MVSIM_E_SCRIPTED);
    }
    for (int i = 0; i < c.snaps; ++i) camera->ISnapCamera();
    EXPECT_EQ(journal(), c.calls);
    EXPECT_EQ(logged(), c.logs);
    EXPECT_EQ(camera->m_eAppliedGrabMode, c.applied);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SnapTest,
    ::testing::Values(
        SnapCase{"Once", {}, 1, {kSource7, kModeOn, kTrigger}, {}, GrabModeSoftwareTrigger},
        SnapCase{"TwiceSwitchesOnce",
                 {},
                 2,
                 {kSource7, kModeOn, kTrigger, kTrigger},
                 {},
                 GrabModeSoftwareTrigger},
        SnapCase{
            "SourceRefused",
            {{"MV_CC_SetEnumValue", 1}},
            1,
            {kSource7},
            {"W \"Error: TriggerSource to software failed [" + kRefusedText + "]\"" + kSnapTail},
            GrabModeNone},
        // A refused TriggerMode leaves the mode unrecorded, so the next snap switches again.
        SnapCase{"ModeRefusedThenRetried",
                 {{"MV_CC_SetEnumValue", 2}},
                 2,
                 {kSource7, kModeOn, kSource7, kModeOn, kTrigger},
                 {"W \"Error: SetTriggerMode to on failed [" + kRefusedText + "]\"" + kSnapTail},
                 GrabModeSoftwareTrigger},
        SnapCase{"TriggerRefused",
                 {{"MV_CC_SetCommandValue", 1}},
                 1,
                 {kSource7, kModeOn, kTrigger},
                 {"W Failed to set triggerSoftware -  CCameraHik::ISnapCamera"},
                 GrabModeSoftwareTrigger}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HikTest, SnapWithoutACameraCallsNothing) {
    MvSim_ClearJournal();
    camera->ISnapCamera();
    EXPECT_EQ(journal(), Lines{});
    EXPECT_EQ(log.lines(), Lines{});
}

TEST_F(HikTest, AfterStartingInSoftwareModeSnapOnlyTriggers) {
    openAndGrab(GrabModeSoftwareTrigger);
    camera->ISnapCamera();
    EXPECT_EQ(journal(), Lines{kTrigger});
}

// IStartCamera sets no feature for the software trigger, so a host snaps once before it
// starts: that switches the camera over while no stream runs to take the trigger.
TEST_F(HikTest, EachSnapDeliversOneFrameOfTheCamera) {
    settings.strCameraKey = QStringLiteral("ModelB SN2");
    ASSERT_EQ(camera->IOpenCamera(), 1);
    camera->ISnapCamera();
    camera->m_eGrabMode = GrabModeSoftwareTrigger;
    ASSERT_EQ(camera->IStartCamera(), 1);
    ASSERT_EQ(recorder.count(), 0u);
    for (std::size_t n = 1; n <= 5; ++n) {
        camera->ISnapCamera();
        ASSERT_TRUE(recorder.waitFor(n)) << "frame " << n;
    }
    camera->IStopCamera();
    const std::vector<FrameSeen> frames = recorder.frames();
    ASSERT_EQ(frames.size(), 5u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].width, 32);
        EXPECT_EQ(frames[i].height, 16);
        EXPECT_EQ(frames[i].format, RGB24);
        EXPECT_EQ(frames[i].bitsPerPixel, 24);
        EXPECT_EQ(frames[i].stamp, i + 1);
    }
    EXPECT_EQ(counters().triggersReceived, 6u);
}

}  // namespace
}  // namespace lxtest
