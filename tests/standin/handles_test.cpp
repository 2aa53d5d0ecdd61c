// Handles and camera features: validation of handles and arguments, call order, exclusive
// access, the values each feature takes.

#include <cmath>
#include <limits>

#include "StandInFixture.h"

namespace standin {
namespace {

using Handles = StandInTest;

// Every operation that takes a handle, with harmless other arguments.
struct HandleOp {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and must bring
    // their other arguments themselves.
    int (*call)(void* h);
};

// Gives a callback that is not null, since a null one is refused with MVSIM_E_PARAMETER and would
// blur what a test says about the handle. The lambda captures nothing, which is what lets it
// convert to a function pointer.
MvImageCallback noCallback() {
    return [](unsigned char*, MvFrameOutInfo*, void*) {};
}

// Two tests walk this table, so an entry added here is checked against invalid handles and against
// unopened ones. The other arguments must be acceptable in themselves, such as exposure 100 and
// gain 1, so that only the handle can be the reason for a refusal.
const HandleOp kHandleOps[] = {
    {"OpenDevice", [](void* h) { return MV_CC_OpenDevice(h, 1, 0); }},
    {"RegisterImageCallBack",
     [](void* h) { return MV_CC_RegisterImageCallBack(h, noCallback(), nullptr); }},
    {"GetWidth",
     [](void* h) {
         // A real output struct is passed because a null one is an error of its own; the tests
         // look only at the returned code.
         MvIntValue v{};
         return MV_CC_GetWidth(h, &v);
     }},
    {"GetHeight",
     [](void* h) {
         MvIntValue v{};
         return MV_CC_GetHeight(h, &v);
     }},
    {"GetPixelFormat",
     [](void* h) {
         MvEnumValue v{};
         return MV_CC_GetPixelFormat(h, &v);
     }},
    {"SetEnumValue", [](void* h) { return MV_CC_SetEnumValue(h, "TriggerMode", 0); }},
    {"SetCommandValue", [](void* h) { return MV_CC_SetCommandValue(h, "TriggerSoftware"); }},
    {"StartGrabbing", [](void* h) { return MV_CC_StartGrabbing(h); }},
    {"StopGrabbing", [](void* h) { return MV_CC_StopGrabbing(h); }},
    {"SetExposureAutoMode", [](void* h) { return MV_CC_SetExposureAutoMode(h, 0); }},
    {"SetBalanceWhiteAuto", [](void* h) { return MV_CC_SetBalanceWhiteAuto(h, 0); }},
    {"GetExposureTime",
     [](void* h) {
         MvFloatValue v{};
         return MV_CC_GetExposureTime(h, &v);
     }},
    {"GetGain",
     [](void* h) {
         MvFloatValue v{};
         return MV_CC_GetGain(h, &v);
     }},
    {"SetExposureTime", [](void* h) { return MV_CC_SetExposureTime(h, 100); }},
    {"SetGain", [](void* h) { return MV_CC_SetGain(h, 1); }},
    {"SetBalanceRatioRed", [](void* h) { return MV_CC_SetBalanceRatioRed(h, 1); }},
    {"SetBalanceRatioGreen", [](void* h) { return MV_CC_SetBalanceRatioGreen(h, 1); }},
    {"SetBalanceRatioBlue", [](void* h) { return MV_CC_SetBalanceRatioBlue(h, 1); }},
    {"DestroyHandle", [](void* h) { return MV_CC_DestroyHandle(h); }},
};

TEST_F(Handles, NullUnknownAndDestroyedHandlesAreRefused) {
    void* destroyed = openFirst();
    ASSERT_EQ(MV_CC_DestroyHandle(destroyed), MV_OK);
    int local = 0;
    // The three differ in kind: no handle at all, a value that was valid until a moment ago, and a
    // readable address that MV_CC_CreateHandle never gave out.
    void* const handles[] = {nullptr, destroyed, &local};
    const char* const names[] = {"null", "destroyed", "unknown"};
    for (const HandleOp& op : kHandleOps) {
        for (int i = 0; i < 3; ++i) {
            // EXPECT and not ASSERT, so one run reports every operation that lets a bad handle
            // through.
            EXPECT_EQ(op.call(handles[i]), MVSIM_E_HANDLE) << op.name << " " << names[i];
        }
    }
}

// Catches a reset that forgets handles of the old numbering while the handle values repeat.
TEST_F(Handles, HandlesFromBeforeAResetStayInvalid) {
    void* old = openFirst();
    MvSim_Reset();
    void* fresh = openFirst();
    // Were the value used again, a caller still holding the old handle would be operating the new
    // camera without noticing, and the check below could not tell the two apart.
    EXPECT_NE(fresh, old);
    EXPECT_EQ(MV_CC_StartGrabbing(old), MVSIM_E_HANDLE);
}

TEST_F(Handles, CreatedButNotOpenedHandleRefusesWithState) {
    const MvDeviceInfoList l = list();
    void* h = nullptr;
    // Created on purpose without MV_CC_OpenDevice; openFirst would skip the very state under test.
    ASSERT_EQ(MV_CC_CreateHandle(&h, l.pDeviceInfo[0]), MV_OK);
    for (const HandleOp& op : kHandleOps) {
        const std::string name = op.name;
        // These two are allowed on an unopened handle and would change its state. OpenDevice
        // stands first in the table, so running it would leave every later entry tested on an open
        // device. The match is by the table's text, so a renamed entry must be renamed here too.
        if (name == "OpenDevice" || name == "DestroyHandle")
            continue;
        EXPECT_EQ(op.call(h), MVSIM_E_STATE) << op.name;
    }
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);  // no separate close needed
}

TEST_F(Handles, CallsOutOfOrderRefuseWithState) {
    void* h = openFirst();
    // The handle already has the device open, so the answer is a state error; MVSIM_E_ACCESS is
    // for a second handle, as the exclusive access test shows.
    EXPECT_EQ(MV_CC_OpenDevice(h, 1, 0), MVSIM_E_STATE);
    EXPECT_EQ(MV_CC_StopGrabbing(h), MVSIM_E_STATE);
    ASSERT_EQ(MV_CC_RegisterImageCallBack(h, noCallback(), nullptr), MV_OK);
    ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    // A second start is refused without disturbing the running one, as the stop that follows still
    // succeeds.
    EXPECT_EQ(MV_CC_StartGrabbing(h), MVSIM_E_STATE);
    EXPECT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    EXPECT_EQ(MV_CC_StopGrabbing(h), MVSIM_E_STATE);
    // Stopping is not final: the same handle starts again, with the callback registered once
    // before the first start.
    EXPECT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);  // stops grabbing first
    // The first destroy made the value unknown, so this is a handle error and no longer a state
    // error.
    EXPECT_EQ(MV_CC_DestroyHandle(h), MVSIM_E_HANDLE);
}

TEST_F(Handles, NullPointerArgumentsAreRefused) {
    void* h = openFirst();
    struct Case {
        const char* name;
        int result;
    };
    // The calls run while the array is being filled, in the order written, and the loop below only
    // compares the stored results. The handle is open, so neither handle nor state can be the
    // cause of a refusal.
    const Case cases[] = {
        {"EnumDevices", MV_CC_EnumDevices(5, nullptr)},
        {"RegisterImageCallBack", MV_CC_RegisterImageCallBack(h, nullptr, nullptr)},
        {"GetWidth", MV_CC_GetWidth(h, nullptr)},
        {"GetHeight", MV_CC_GetHeight(h, nullptr)},
        {"GetPixelFormat", MV_CC_GetPixelFormat(h, nullptr)},
        {"SetEnumValue", MV_CC_SetEnumValue(h, nullptr, 0)},
        {"SetCommandValue", MV_CC_SetCommandValue(h, nullptr)},
        {"GetExposureTime", MV_CC_GetExposureTime(h, nullptr)},
        {"GetGain", MV_CC_GetGain(h, nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, MVSIM_E_PARAMETER) << c.name;
    // A null user pointer is a value like any other.
    EXPECT_EQ(MV_CC_RegisterImageCallBack(h, noCallback(), nullptr), MV_OK);
}

TEST_F(Handles, OpenIsExclusiveUntilTheHolderIsDestroyed) {
    const MvDeviceInfoList l = list();
    void* first = nullptr;
    void* second = nullptr;
    // Any number of handles may be made for one camera here; the conflict arises only when the
    // second one opens it.
    ASSERT_EQ(MV_CC_CreateHandle(&first, l.pDeviceInfo[0]), MV_OK);
    ASSERT_EQ(MV_CC_CreateHandle(&second, l.pDeviceInfo[0]), MV_OK);
    EXPECT_NE(first, second);
    // Tried while the camera is still free, so the refusal can only be about the access mode and
    // not about another holder.
    EXPECT_EQ(MV_CC_OpenDevice(second, 2, 0), MVSIM_E_PARAMETER);  // only exclusive access
    ASSERT_EQ(MV_CC_OpenDevice(first, 1, 0), MV_OK);
    EXPECT_EQ(MV_CC_OpenDevice(second, 1, 0), MVSIM_E_ACCESS);
    // The other camera is free.
    void* usb = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&usb, l.pDeviceInfo[1]), MV_OK);
    EXPECT_EQ(MV_CC_OpenDevice(usb, 1, 0), MV_OK);
    ASSERT_EQ(MV_CC_DestroyHandle(first), MV_OK);
    // The refused attempts did no lasting harm to the second handle: it opens as soon as the
    // holder is destroyed, with no need to create it anew.
    EXPECT_EQ(MV_CC_OpenDevice(second, 1, 0), MV_OK);
}

TEST_F(Handles, ReadsDescribeTheCamera) {
    // Width and height are as far apart as they can be, so a mix-up of the two shows, and 65535 is
    // the largest value 16 bits hold, so a narrower or signed field on the way would show as well.
    void* h = openFirst({device("M", "S", MVSIM_TRANSPORT_USB, 65535, 1, MV_PIXEL_RGBA8_PACKED)});
    MvIntValue w{}, hh{};
    MvEnumValue p{};
    ASSERT_EQ(MV_CC_GetWidth(h, &w), MV_OK);
    ASSERT_EQ(MV_CC_GetHeight(h, &hh), MV_OK);
    ASSERT_EQ(MV_CC_GetPixelFormat(h, &p), MV_OK);
    EXPECT_EQ(w.nCurValue, 65535u);
    EXPECT_EQ(hh.nCurValue, 1u);
    EXPECT_EQ(p.nCurValue, MV_PIXEL_RGBA8_PACKED);
}

TEST_F(Handles, FeatureValuesAcceptedAndRefused) {
    void* h = openFirst();
    struct Case {
        const char* name;
        int result;
        int expected;
    };
    // All rows act on one open handle, top to bottom, so each runs with the settings the rows
    // before it left. The device is never grabbing here, which means the features, the software
    // trigger included, must be accepted without a stream. The exposure and gain rows test both
    // limits as inclusive: 15 passes and 14.5 does not, 24 passes and 24.5 does not.
    const Case cases[] = {
        {"TriggerMode off", MV_CC_SetEnumValue(h, "TriggerMode", 0), MV_OK},
        {"TriggerMode on", MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK},
        {"TriggerMode 2", MV_CC_SetEnumValue(h, "TriggerMode", 2), MVSIM_E_PARAMETER},
        {"TriggerSource line 0", MV_CC_SetEnumValue(h, "TriggerSource", 0), MV_OK},
        {"TriggerSource software", MV_CC_SetEnumValue(h, "TriggerSource", 7), MV_OK},
        {"TriggerSource line 1", MV_CC_SetEnumValue(h, "TriggerSource", 1), MVSIM_E_PARAMETER},
        {"unknown enum", MV_CC_SetEnumValue(h, "ExposureMode", 0), MVSIM_E_FEATURE},
        {"case matters", MV_CC_SetEnumValue(h, "triggermode", 0), MVSIM_E_FEATURE},
        {"TriggerSoftware", MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK},
        {"other command", MV_CC_SetCommandValue(h, "AcquisitionStart"), MVSIM_E_FEATURE},
        {"exposure auto off", MV_CC_SetExposureAutoMode(h, 0), MV_OK},
        {"exposure auto once", MV_CC_SetExposureAutoMode(h, 1), MV_OK},
        {"exposure auto continuous", MV_CC_SetExposureAutoMode(h, 2), MV_OK},
        {"exposure auto 3", MV_CC_SetExposureAutoMode(h, 3), MVSIM_E_PARAMETER},
        {"balance auto off", MV_CC_SetBalanceWhiteAuto(h, 0), MV_OK},
        {"balance auto continuous", MV_CC_SetBalanceWhiteAuto(h, 2), MV_OK},
        {"balance auto 3", MV_CC_SetBalanceWhiteAuto(h, 3), MVSIM_E_PARAMETER},
        {"red 0", MV_CC_SetBalanceRatioRed(h, 0), MV_OK},
        {"green max", MV_CC_SetBalanceRatioGreen(h, 4294967295u), MV_OK},
        {"blue", MV_CC_SetBalanceRatioBlue(h, 1024), MV_OK},
        {"exposure at min", MV_CC_SetExposureTime(h, 15), MV_OK},
        {"exposure at max", MV_CC_SetExposureTime(h, 1000000), MV_OK},
        {"exposure below", MV_CC_SetExposureTime(h, 14.5f), MVSIM_E_RANGE},
        {"exposure above", MV_CC_SetExposureTime(h, 1000001), MVSIM_E_RANGE},
        {"gain at min", MV_CC_SetGain(h, 0), MV_OK},
        {"gain at max", MV_CC_SetGain(h, 24), MV_OK},
        {"gain negative", MV_CC_SetGain(h, -1), MVSIM_E_RANGE},
        {"gain above", MV_CC_SetGain(h, 24.5f), MVSIM_E_RANGE},
    };
    // Row names go into the failure message because the calls have already run, and the line
    // number alone would not tell which one failed.
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST_F(Handles, RangesReadBackWithTheCurrentValue) {
    void* h = openFirst();
    // 2500 and 3.5 have exact float representations, so the values read back can be compared for
    // equality without a tolerance.
    ASSERT_EQ(MV_CC_SetExposureTime(h, 2500), MV_OK);
    ASSERT_EQ(MV_CC_SetGain(h, 3.5f), MV_OK);
    ASSERT_EQ(MV_CC_SetGain(h, 99), MVSIM_E_RANGE);  // a refused value changes nothing
    MvFloatValue e{}, g{};
    ASSERT_EQ(MV_CC_GetExposureTime(h, &e), MV_OK);
    ASSERT_EQ(MV_CC_GetGain(h, &g), MV_OK);
    EXPECT_EQ(e.fCurValue, 2500.0f);
    // The limits must come back with the current value in one struct, and they are the same limits
    // that the accept and refuse rows of the test above rely on.
    EXPECT_EQ(e.fMin, 15.0f);
    EXPECT_EQ(e.fMax, 1000000.0f);
    EXPECT_EQ(g.fCurValue, 3.5f);
    EXPECT_EQ(g.fMin, 0.0f);
    EXPECT_EQ(g.fMax, 24.0f);
}

TEST_F(Handles, NotANumberBoundLetsEveryValuePass) {
    MvSimDevice d = device("M", "S");
    // Comparisons with a NaN are false, so "below the minimum" can never hold when the minimum is
    // NaN, not even for -1e9. Just one limit of each feature is replaced, the lower one for
    // exposure and the upper one for gain, so the remaining limit can be shown to work still.
    d.exposureMin = std::numeric_limits<float>::quiet_NaN();
    d.gainMax = std::numeric_limits<float>::quiet_NaN();
    void* h = openFirst({d});
    MvFloatValue e{};
    ASSERT_EQ(MV_CC_GetExposureTime(h, &e), MV_OK);
    // isnan is needed because a NaN is not equal to itself, so EXPECT_EQ would fail even on the
    // right value.
    EXPECT_TRUE(std::isnan(e.fMin));
    EXPECT_EQ(MV_CC_SetExposureTime(h, -1e9f), MV_OK);
    EXPECT_EQ(MV_CC_SetExposureTime(h, 1000001), MVSIM_E_RANGE);  // the other bound still holds
    EXPECT_EQ(MV_CC_SetGain(h, 1e9f), MV_OK);
    EXPECT_EQ(MV_CC_SetGain(h, -1), MVSIM_E_RANGE);
}

// The camera keeps its trigger settings from one session to the next, as a powered camera does.
TEST_F(Handles, TriggerSettingsOutliveTheSession) {
    void* h = openFirst();
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", 7), MV_OK);
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
    // Destroying the handle ends the session and frees the camera, without which the open below
    // would be refused.
    ASSERT_EQ(MV_CC_DestroyHandle(h), MV_OK);

    const MvDeviceInfoList l = list();
    // The variable h now holds a new handle to the same camera. Neither trigger feature is written
    // again, so this session runs on what the first one left.
    ASSERT_EQ(MV_CC_CreateHandle(&h, l.pDeviceInfo[0]), MV_OK);
    ASSERT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);
    Collector& frames = collector();
    grab(h, frames);
    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    ASSERT_TRUE(frames.waitFor(1));
}

TEST_F(Handles, CountersFollowHandlesAndTriggers) {
    const MvDeviceInfoList l = list();
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&a, l.pDeviceInfo[0]), MV_OK);
    ASSERT_EQ(MV_CC_CreateHandle(&b, l.pDeviceInfo[1]), MV_OK);
    // Handles count from their creation; neither device has been opened at this point.
    EXPECT_EQ(counters().openHandles, 2u);

    // The pulse is lost and not kept for later, or the total checked further down would come out
    // higher than 4.
    MvSim_PulseLine0(nullptr);  // no device open yet: nobody takes it
    EXPECT_EQ(counters().triggersReceived, 0u);
    ASSERT_EQ(MV_CC_OpenDevice(a, 1, 0), MV_OK);
    ASSERT_EQ(MV_CC_OpenDevice(b, 1, 0), MV_OK);
    // Taken whenever the device is open, grabbing or not, whatever the trigger settings.
    ASSERT_EQ(MV_CC_SetCommandValue(a, "TriggerSoftware"), MV_OK);
    MvSim_PulseLine0(nullptr);
    MvSim_PulseLine0("SIM-U3-0002");
    MvSim_PulseLine0("no such serial");
    // One from the software command, two from the null pulse that reaches both open cameras, one
    // from the pulse that names the second camera's serial, and none for the unknown serial: 1 + 2
    // + 1 + 0 = 4.
    EXPECT_EQ(counters().triggersReceived, 4u);

    ASSERT_EQ(MV_CC_DestroyHandle(a), MV_OK);
    EXPECT_EQ(counters().openHandles, 1u);
    // Handle b is still open here, so the reset has to destroy it for the count to fall from 1 to
    // 0, and it must zero the trigger total as well.
    MvSim_Reset();
    const MvSimCounters c = counters();
    EXPECT_EQ(c.openHandles, 0u);
    EXPECT_EQ(c.triggersReceived, 0u);
}

}  // namespace
}  // namespace standin
