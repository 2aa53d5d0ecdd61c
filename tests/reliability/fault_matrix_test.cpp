// Every SDK call that an operation of CCameraHik makes, refused once at its place in the
// operation's sequence, with an ordinary result (1) and with one whose highest bit is set.
// After each refusal: the operation's answer and log lines, m_hDevice null exactly when the
// object is closed, at most one handle held by the SDK, no frame once the camera is closed, and
// then an ordinary open / start / frames / close on the same object.

#include <chrono>
#include <functional>
#include <thread>

#include "tests/hik/HikFixture.h"

namespace lxtest {
namespace {

class FaultMatrixTest;

// What an operation does after the SDK refused one of its calls.
enum class Then {
    Ends,            // returns at once
    GoesOn,          // makes the rest of its calls all the same
    ReleasesHandle,  // destroys the handle it created, then returns
};

struct Step {
    std::string call;  // as the stand-in journals it
    // On refusal: the lines logged ("%1" stands for the refused result; for GoesOn, the lines
    // written before those of a clean run) and the operation's answer.
    Lines logs;
    int answer;
    Then then = Then::Ends;
    bool handleLeftInSdk = false;  // the SDK refused to destroy the handle, so it still holds it
};

struct Operation {
    std::string name;
    std::function<void(FaultMatrixTest&)> prepare;
    // The operation's result, or for one that answers nothing the state it changes.
    std::function<int(FaultMatrixTest&)> run;
    Lines logs;  // of a clean run
    int answer;  // of a clean run
    std::vector<Step> steps;
};

struct FaultCase {
    const Operation* operation;
    int step;    // index into operation->steps; -1 for the clean run
    int result;  // the refusal's result
    std::string name;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultMatrixTest : public HikTest, public ::testing::WithParamInterface<FaultCase> {
public:
    using HikTest::camera;
    using HikTest::open;
    using HikTest::openAndGrab;
    using HikTest::recorder;
    using HikTest::settings;

protected:
    // Closes (unless the operation destroyed the object), then checks that no frame follows
    // and that the object works as before.
    void closeAndReuse(bool handleLeftInSdk) {
        MvSim_ClearScripts();
        if (camera)
            camera->ICloseCamera();
        recorder.setClosed(true);
        ASSERT_TRUE(waitStreamIdle()) << "the camera still streams after close";
        EXPECT_EQ(recorder.framesWhileClosed(), 0u) << "a frame arrived after close";
        EXPECT_EQ(recorder.count(), counters().framesDelivered);
        if (!camera)
            camera = std::make_unique<CCameraHik>(&settings, &recorder);

        if (handleLeftInSdk) {
            // The handle the SDK kept still holds the camera: the object is refused cleanly and
            // adds no handle. Once the SDK lets go, it opens again.
            log.clear();
            EXPECT_EQ(camera->IOpenCamera(), 0);
            EXPECT_EQ(logged().back(), "W Failed to OpenDevice.  -  CCameraHik::IOpenCamera");
            EXPECT_EQ(camera->m_hDevice, nullptr);
            EXPECT_EQ(counters().openHandles, 1u);
            MvSim_Reset();
            setDevices({simDevice("ModelA", "SN1")});
        }
        EXPECT_EQ(counters().openHandles, 0u);

        recorder.setClosed(false);
        const std::size_t before = recorder.count();
        ASSERT_EQ(camera->IOpenCamera(), 1);
        camera->m_eGrabMode = GrabModeFreeRun;
        ASSERT_EQ(camera->IStartCamera(), 1);
        EXPECT_TRUE(recorder.waitFor(before + 3));
        camera->ICloseCamera();
        recorder.setClosed(true);
        EXPECT_EQ(counters().openHandles, 0u);
        ASSERT_TRUE(waitStreamIdle());
        EXPECT_EQ(recorder.framesWhileClosed(), 0u);
    }
};

std::string operationOf(const std::string& call) {
    return call.substr(0, call.find('('));
}

// Which call of its operation the step is, counted from the operation's start.
std::uint32_t nthOfItsKind(const std::vector<Step>& steps, int index) {
    std::uint32_t n = 0;
    for (int i = 0; i <= index; ++i) {
        if (operationOf(steps[i].call) == operationOf(steps[index].call))
            ++n;
    }
    return n;
}

Lines withResult(Lines lines, int result) {
    for (std::string& text : lines) {
        const std::size_t at = text.find("%1");
        if (at != std::string::npos)
            text.replace(at, 2, std::to_string(result));
    }
    return lines;
}

const std::string kDestroy = "MV_CC_DestroyHandle(h1)";

std::string tail(const char* operation) {
    return std::string("  -  CCameraHik::") + operation;
}
// A line whose first item is a composed message (Qt quotes a QString).
std::string composed(const char* level, const std::string& message, const char* operation) {
    return std::string(level) + " \"" + message + "\"" + tail(operation);
}
std::string plain(const char* level, const std::string& text, const char* operation) {
    return std::string(level) + " " + text + tail(operation);
}

const std::string kFound = "D Found camera  \"ModelA SN1\"" + tail("IOpenCamera");
const std::string kOpened = "D Successfully open camera:  \"ModelA SN1\"" + tail("IOpenCamera");

Operation openCamera() {
    auto refused = [](const char* text, bool found) {
        Lines logs{plain("W", text, "IOpenCamera")};
        if (found)
            logs.insert(logs.begin(), kFound);
        return logs;
    };
    const char* params = "Failed to get camera parameters.";
    return {"OpenCamera",
            [](FaultMatrixTest&) {},
            [](FaultMatrixTest& t) { return t.camera->IOpenCamera(); },
            {kFound, kOpened},
            1,
            {{"MV_CC_EnumDevices(5)", refused("Failed to EnumDevices.", false), 0},
             {"MV_CC_CreateHandle(\"SN1\")", refused("Failed to CreateHandle.", true), 0},
             {"MV_CC_OpenDevice(h1, 1, 0)", refused("Failed to OpenDevice.", true), 0,
              Then::ReleasesHandle},
             {"MV_CC_RegisterImageCallBack(h1, ptr, ptr)",
              refused("Failed to RegisterImageCallBack.", true), 0, Then::ReleasesHandle},
             {"MV_CC_GetWidth(h1)", refused(params, true), 0, Then::ReleasesHandle},
             {"MV_CC_GetHeight(h1)", refused(params, true), 0, Then::ReleasesHandle},
             {"MV_CC_GetPixelFormat(h1)", refused(params, true), 0, Then::ReleasesHandle}}};
}

const std::string kSource0 = "MV_CC_SetEnumValue(h1, \"TriggerSource\", 0)";
const std::string kSource7 = "MV_CC_SetEnumValue(h1, \"TriggerSource\", 7)";
const std::string kModeOn = "MV_CC_SetEnumValue(h1, \"TriggerMode\", 1)";
const std::string kModeOff = "MV_CC_SetEnumValue(h1, \"TriggerMode\", 0)";
const std::string kStartGrabbing = "MV_CC_StartGrabbing(h1)";
const std::string kStopGrabbing = "MV_CC_StopGrabbing(h1)";

Step startStep(const std::string& call, const char* message) {
    return {call, {composed("W", message, "IStartCamera")}, 0};
}
const Step kStartGrabbingStep = startStep(kStartGrabbing, "Error: StartGrabbing failed [%1]");

// IStartCamera on an open camera of a new object (recorded mode: none) asking for `mode`.
Operation startCamera(const std::string& name, GrabMode mode, std::vector<Step> features) {
    features.push_back(kStartGrabbingStep);
    return {"Start" + name,
            [mode](FaultMatrixTest& t) {
                t.open();
                t.camera->m_eGrabMode = mode;
            },
            [](FaultMatrixTest& t) { return t.camera->IStartCamera(); },
            {},
            1,
            features};
}

const Step kSource0Step = startStep(kSource0, "Error: TriggerSource to line0 failed [%1]");
const Step kModeOnStep = startStep(kModeOn, "Error: SetTriggerMode to on failed [%1]");
const Step kModeOffStep = startStep(kModeOff, "Error: SetTriggerMode to off failed [%1]");

const Step kStopStep{kStopGrabbing,
                     {composed("W", "Error: StopGrabbing failed [%1]", "IStopCamera")},
                     0,
                     Then::GoesOn};
const Step kDestroyStep{kDestroy, {}, 0, Then::Ends, true};

// Closing a grabbing camera, through ICloseCamera or the destructor. A refused stop is
// logged by IStopCamera and the handle is destroyed all the same.
Operation closeWhileGrabbing(const std::string& name, std::function<int(FaultMatrixTest&)> close) {
    return {name,
            [](FaultMatrixTest& t) { t.openAndGrab(GrabModeFreeRun); },
            std::move(close),
            {},
            0,
            {kStopStep, kDestroyStep}};
}

const char* const kExposureSet = "Set exposure time value:50 successfully.";
const char* const kGainSet = "Set gain value:12 successfully.";

Operation setProperty(const std::string& name, std::int32_t id, std::int32_t value, Lines cleanLogs,
                      std::vector<Step> steps) {
    return {"SetProperty" + name,
            [](FaultMatrixTest& t) { t.open(); },
            [id, value](FaultMatrixTest& t) {
                CameraProperty property{id, value};
                return t.camera->ISetProperty(&property) ? 1 : 0;
            },
            std::move(cleanLogs),
            1,
            std::move(steps)};
}

Step propertyStep(const std::string& call, const std::string& warning, Then then = Then::Ends) {
    return {call, {plain("W", warning, "ISetProperty")}, then == Then::GoesOn ? 1 : 0, then};
}

Operation balanceRatio(const char* colour, std::int32_t id) {
    return setProperty(
        std::string("Balance") + colour, id, 100,
        {plain("D", "Successfully SetBalanceRatio to  100", "ISetProperty")},
        {propertyStep("MV_CC_SetBalanceWhiteAuto(h1, 0)", "Failed to SetBalanceWhiteAuto to OFF"),
         propertyStep(std::string("MV_CC_SetBalanceRatio") + colour + "(h1, 100)",
                      "Failed to SetBalanceRatio to  100")});
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> table = [] {
        const auto answerOfStop = [](FaultMatrixTest& t) {
            t.camera->IStopCamera();
            return t.camera->m_bGrabbing ? 1 : 0;
        };
        const auto answerOfClose = [](FaultMatrixTest& t) {
            t.camera->ICloseCamera();
            return t.camera->m_bOpened ? 1 : 0;
        };
        const auto destroy = [](FaultMatrixTest& t) {
            t.camera.reset();
            t.recorder.setClosed(true);
            return 0;
        };
        const std::string snapTail = tail("ISnapCamera");

        std::vector<Operation> ops;
        ops.push_back(openCamera());
        ops.push_back(
            startCamera("HardwareTrigger", GrabModeHardwareTrigger, {kSource0Step, kModeOnStep}));
        ops.push_back(startCamera("FreeRun", GrabModeFreeRun, {kModeOffStep}));
        ops.push_back(startCamera("FreeRun2", GrabModeFreeRun2, {kModeOffStep}));
        ops.push_back(startCamera("SoftwareTrigger", GrabModeSoftwareTrigger, {}));
        ops.push_back(startCamera("None", GrabModeNone, {}));
        ops.push_back(startCamera("UnknownMode", static_cast<GrabMode>(9), {}));
        // A refused mode change while grabbing leaves the stream running.
        ops.push_back({"StartModeChangeWhileGrabbing",
                       [](FaultMatrixTest& t) {
                           t.openAndGrab(GrabModeFreeRun);
                           t.camera->m_eGrabMode = GrabModeHardwareTrigger;
                       },
                       [](FaultMatrixTest& t) {
                           const int answer = t.camera->IStartCamera();
                           EXPECT_TRUE(t.camera->m_bGrabbing);
                           return answer;
                       },
                       {},
                       1,
                       {kSource0Step, kModeOnStep}});
        ops.push_back({"StopCamera",
                       [](FaultMatrixTest& t) { t.openAndGrab(GrabModeFreeRun); },
                       answerOfStop,
                       {},
                       0,
                       {{kStopGrabbing,
                         {composed("W", "Error: StopGrabbing failed [%1]", "IStopCamera")},
                         1}}});
        ops.push_back(closeWhileGrabbing("CloseWhileGrabbing", answerOfClose));
        ops.push_back({"CloseWhileOpen",
                       [](FaultMatrixTest& t) { t.open(); },
                       answerOfClose,
                       {},
                       0,
                       {kDestroyStep}});
        ops.push_back(closeWhileGrabbing("DestructorWhileGrabbing", destroy));
        // Snapping on a camera grabbing in hardware-trigger mode switches to the software
        // trigger first; the answer is the recorded mode.
        ops.push_back({"SnapCamera",
                       [](FaultMatrixTest& t) { t.openAndGrab(GrabModeHardwareTrigger); },
                       [](FaultMatrixTest& t) {
                           t.camera->ISnapCamera();
                           return static_cast<int>(t.camera->m_eAppliedGrabMode);
                       },
                       {},
                       GrabModeSoftwareTrigger,
                       {{kSource7,
                         {"W \"Error: TriggerSource to software failed [%1]\"" + snapTail},
                         GrabModeHardwareTrigger},
                        {kModeOn,
                         {"W \"Error: SetTriggerMode to on failed [%1]\"" + snapTail},
                         GrabModeHardwareTrigger},
                        {"MV_CC_SetCommandValue(h1, \"TriggerSoftware\")",
                         {"W Failed to set triggerSoftware -  CCameraHik::ISnapCamera"},
                         GrabModeSoftwareTrigger}}});
        ops.push_back(setProperty(
            "Exposure", PropExposureTime, 50,
            {"D \"" + std::string(kExposureSet) + "\"" + tail("ISetProperty")},
            {propertyStep("MV_CC_SetExposureAutoMode(h1, 0)", "Failed to SetExposureAutoMode",
                          Then::GoesOn),
             propertyStep("MV_CC_GetExposureTime(h1)", "Failed to GetExposureTime"),
             propertyStep("MV_CC_SetExposureTime(h1, 50)", "Failed to SetExposureTime")}));
        ops.push_back(setProperty("Gain", PropGain, 12,
                                  {"D \"" + std::string(kGainSet) + "\"" + tail("ISetProperty")},
                                  {propertyStep("MV_CC_SetExposureAutoMode(h1, 0)",
                                                "Failed to SetExposureAutoMode", Then::GoesOn),
                                   propertyStep("MV_CC_GetGain(h1)", "Failed to GetGain"),
                                   propertyStep("MV_CC_SetGain(h1, 12)", "Failed to SetGain")}));
        ops.push_back(balanceRatio("Red", PropBalanceRatioRed));
        ops.push_back(balanceRatio("Green", PropBalanceRatioGreen));
        ops.push_back(balanceRatio("Blue", PropBalanceRatioBlue));
        // Nothing is examined: a refused exposure does not keep the gain from being sent.
        ops.push_back({"ApplySettings",
                       [](FaultMatrixTest& t) {
                           t.settings.nExposureTime = 500;
                           t.settings.nGain = 3;
                           t.open();
                       },
                       [](FaultMatrixTest& t) {
                           t.camera->IApplySettings();
                           return 0;
                       },
                       {},
                       0,
                       {{"MV_CC_SetExposureTime(h1, 500)", {}, 0, Then::GoesOn},
                        {"MV_CC_SetGain(h1, 3)", {}, 0}}});
        // The answer is the number of keys listed.
        ops.push_back({"EnumCameras",
                       [](FaultMatrixTest&) {},
                       [](FaultMatrixTest& t) { return t.camera->IEnumCameras().size(); },
                       {},
                       2,
                       {{"MV_CC_EnumDevices(5)", {}, 0}}});
        return ops;
    }();
    return table;
}

std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> cases;
    for (const Operation& op : operations()) {
        cases.push_back({&op, -1, 0, op.name + "_Clean"});
        for (int i = 0; i < static_cast<int>(op.steps.size()); ++i) {
            const std::string call = operationOf(op.steps[i].call).substr(6);  // drop "MV_CC_"
            for (const int result : {1, MVSIM_E_SCRIPTED}) {
                cases.push_back({&op, i, result,
                                 op.name + "_" + std::to_string(i + 1) + call + "_" +
                                     (result == 1 ? "One" : "HighBit")});
            }
        }
    }
    return cases;
}

TEST_P(FaultMatrixTest, RefusedOnceThenWorksAgain) {
    const FaultCase& c = GetParam();
    const Operation& op = *c.operation;
    op.prepare(*this);
    ASSERT_FALSE(HasFatalFailure());
    clearTraces();

    Lines calls;
    for (const Step& s : op.steps) calls.push_back(s.call);
    Lines logs = op.logs;
    int answer = op.answer;
    bool handleLeftInSdk = false;
    if (c.step >= 0) {
        const Step& s = op.steps[c.step];
        MvSim_ScriptResult(operationOf(s.call).c_str(), nthOfItsKind(op.steps, c.step), c.result);
        if (s.then != Then::GoesOn)
            calls.resize(c.step + 1);
        if (s.then == Then::ReleasesHandle)
            calls.push_back(kDestroy);
        Lines refusal = withResult(s.logs, c.result);
        if (s.then == Then::GoesOn)
            refusal.insert(refusal.end(), op.logs.begin(), op.logs.end());
        logs = refusal;
        answer = s.answer;
        handleLeftInSdk = s.handleLeftInSdk;
    }

    EXPECT_EQ(op.run(*this), answer);
    EXPECT_EQ(journal(), calls);
    EXPECT_EQ(logged(), logs);

    const bool opened = camera && camera->m_bOpened;
    if (camera) {
        EXPECT_EQ(camera->m_hDevice == nullptr, !camera->m_bOpened);
    }
    const std::uint32_t handles = counters().openHandles;
    EXPECT_LE(handles, 1u);
    EXPECT_EQ(handles, (opened ? 1u : 0u) + (handleLeftInSdk ? 1u : 0u));

    closeAndReuse(handleLeftInSdk);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultMatrixTest, ::testing::ValuesIn(faultCases()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lxtest
