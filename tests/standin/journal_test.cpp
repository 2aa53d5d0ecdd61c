// The journal's line formats and the scripted results.

#include <cstring>

#include "StandInFixture.h"

namespace standin {
namespace {

using Journal = StandInTest;
using Lines = std::vector<std::string>;

// Serves the tests that need a callback to register but look only at results and journal lines;
// whatever it is given is dropped.
void ignoreFrame(unsigned char*, MvFrameOutInfo*, void*) {}

// The calls run without checking their results, and the journal is compared once as a whole, so a
// missing, extra or reordered line fails the test. Calls given a null or unknown handle are
// expected to be written down too.
TEST_F(Journal, WritesOneLinePerCallInItsFormat) {
    int user = 0;
    MvDeviceInfoList l = list(5);
    void* h = nullptr;
    MV_CC_CreateHandle(&h, l.pDeviceInfo[0]);
    // The null creation must leave h as it was, since the calls on h below are still expected to
    // name h1.
    MV_CC_CreateHandle(&h, nullptr);
    MV_CC_OpenDevice(h, 1, 0);
    MV_CC_RegisterImageCallBack(h, ignoreFrame, &user);
    MV_CC_RegisterImageCallBack(h, ignoreFrame, nullptr);
    MvIntValue iv{};
    MvEnumValue ev{};
    MvFloatValue fv{};
    MV_CC_GetWidth(h, &iv);
    MV_CC_GetHeight(h, &iv);
    MV_CC_GetPixelFormat(h, &ev);
    MV_CC_SetEnumValue(h, "TriggerSource", 7);
    MV_CC_SetEnumValue(h, nullptr, 1);
    MV_CC_SetCommandValue(h, "TriggerSoftware");
    MV_CC_StartGrabbing(h);
    MV_CC_StopGrabbing(h);
    MV_CC_SetExposureAutoMode(h, 0);
    MV_CC_SetBalanceWhiteAuto(h, 2);
    MV_CC_GetExposureTime(h, &fv);
    MV_CC_GetGain(h, &fv);
    // Floats are expected with up to nine significant digits, enough to tell any two floats apart:
    // 16777216 (2 to the 24th) stays in plain digits, 3.5 is exact and 0.1f shows as 0.100000001.
    MV_CC_SetExposureTime(h, 16777216);
    MV_CC_SetGain(h, 3.5f);
    MV_CC_SetGain(h, 0.1f);
    // The largest 32-bit unsigned value; passed through a signed type it would be written as -1.
    MV_CC_SetBalanceRatioRed(h, 4294967295u);
    MV_CC_SetBalanceRatioGreen(h, 0);
    MV_CC_SetBalanceRatioBlue(h, 1);
    MV_CC_DestroyHandle(h);
    MV_CC_GetWidth(h, &iv);  // a destroyed handle keeps its name
    MV_CC_GetWidth(nullptr, &iv);
    // An address that was never given out as a handle is written as bad, distinct from null.
    int local = 0;
    MV_CC_GetWidth(&local, &iv);

    // Handles appear by name and pointers only as ptr or null, never as addresses, so the lines
    // are the same in every run. Output arguments such as &iv are left out.
    const Lines expected = {
        "MV_CC_EnumDevices(5)",
        "MV_CC_CreateHandle(\"SIM-GE-0001\")",
        "MV_CC_CreateHandle(null)",
        "MV_CC_OpenDevice(h1, 1, 0)",
        "MV_CC_RegisterImageCallBack(h1, ptr, ptr)",
        "MV_CC_RegisterImageCallBack(h1, ptr, null)",
        "MV_CC_GetWidth(h1)",
        "MV_CC_GetHeight(h1)",
        "MV_CC_GetPixelFormat(h1)",
        "MV_CC_SetEnumValue(h1, \"TriggerSource\", 7)",
        "MV_CC_SetEnumValue(h1, null, 1)",
        "MV_CC_SetCommandValue(h1, \"TriggerSoftware\")",
        "MV_CC_StartGrabbing(h1)",
        "MV_CC_StopGrabbing(h1)",
        "MV_CC_SetExposureAutoMode(h1, 0)",
        "MV_CC_SetBalanceWhiteAuto(h1, 2)",
        "MV_CC_GetExposureTime(h1)",
        "MV_CC_GetGain(h1)",
        "MV_CC_SetExposureTime(h1, 16777216)",
        "MV_CC_SetGain(h1, 3.5)",
        "MV_CC_SetGain(h1, 0.100000001)",
        "MV_CC_SetBalanceRatioRed(h1, 4294967295)",
        "MV_CC_SetBalanceRatioGreen(h1, 0)",
        "MV_CC_SetBalanceRatioBlue(h1, 1)",
        "MV_CC_DestroyHandle(h1)",
        "MV_CC_GetWidth(h1)",
        "MV_CC_GetWidth(null)",
        "MV_CC_GetWidth(bad)",
    };
    EXPECT_EQ(journal(), expected);
}

// Bytes outside printable ASCII become \x and two uppercase hex digits, while quotes and
// backslashes stay as they are; a line is therefore meant for comparing and cannot always be split
// back into its arguments.
TEST_F(Journal, QuotesTextsWithEscapesAndWithinTheirFields) {
    // A serial that fills its field has no terminator: the line must stop at 16 bytes.
    const MvSimDevice devices[] = {device("M", "S\x01\x7f\xa5 \"q\"\\"),
                                   device("M", "0123456789ABCDEF")};
    ASSERT_EQ(MvSim_SetDevices(devices, 2), MV_OK);
    const MvDeviceInfoList l = list();
    // Drops the line that list() caused, so the expected journal starts at the first creation.
    MvSim_ClearJournal();
    void* h = nullptr;
    MV_CC_CreateHandle(&h, l.pDeviceInfo[0]);
    MV_CC_CreateHandle(&h, l.pDeviceInfo[1]);
    MV_CC_SetCommandValue(h, "Tab\there");
    EXPECT_EQ(journal(), (Lines{"MV_CC_CreateHandle(\"S\\x01\\x7F\\xA5 \"q\"\\\")",
                                "MV_CC_CreateHandle(\"0123456789ABCDEF\")",
                                "MV_CC_SetCommandValue(h2, \"Tab\\x09here\")"}));
}

// A reset empties the journal and restarts the numbering: c becomes h1 although a had that name
// before. The old a must then be written as bad, or h1 would stand for two handles.
TEST_F(Journal, NamesHandlesInCreationOrderFromEachReset) {
    const MvDeviceInfoList l = list();
    void* a = nullptr;
    void* b = nullptr;
    MV_CC_CreateHandle(&a, l.pDeviceInfo[0]);
    MV_CC_CreateHandle(&b, l.pDeviceInfo[1]);
    MV_CC_DestroyHandle(b);
    MV_CC_StartGrabbing(a);
    MvSim_Reset();
    EXPECT_TRUE(journal().empty());
    const MvDeviceInfoList again = list();
    void* c = nullptr;
    MV_CC_CreateHandle(&c, again.pDeviceInfo[1]);
    MV_CC_StartGrabbing(c);
    MV_CC_StartGrabbing(a);  // from before the reset: no longer known
    EXPECT_EQ(journal(), (Lines{"MV_CC_EnumDevices(5)", "MV_CC_CreateHandle(\"SIM-U3-0002\")",
                                "MV_CC_StartGrabbing(h1)", "MV_CC_StartGrabbing(bad)"}));
}

TEST_F(Journal, CanBeSwitchedOffClearedAndReadInPieces) {
    MvDeviceInfoList l{};
    MvSim_SetJournalEnabled(0);
    MV_CC_EnumDevices(5, &l);
    EXPECT_EQ(MvSim_JournalSize(), 0u);
    MvSim_SetJournalEnabled(1);
    // The journal then holds this call alone; the one made while it was off is not added later.
    MV_CC_EnumDevices(4, &l);
    ASSERT_EQ(MvSim_JournalSize(), 1u);

    // "MV_CC_EnumDevices(4)" has 20 characters; 8 bytes take the first seven and the terminator.
    char small[8];
    EXPECT_EQ(MvSim_JournalLine(0, small, sizeof(small)), 20u);  // full length answered
    EXPECT_STREQ(small, "MV_CC_E");
    EXPECT_EQ(MvSim_JournalLine(0, nullptr, 0), 20u);
    char buf[64] = "x";
    EXPECT_EQ(MvSim_JournalLine(5, buf, sizeof(buf)), 0u);
    EXPECT_STREQ(buf, "");

    MvSim_ClearJournal();
    EXPECT_EQ(MvSim_JournalSize(), 0u);
}

TEST_F(Journal, ScriptedResultRefusesTheNthCallAndDoesNothingElse) {
    const MvDeviceInfoList l = list();
    MvSim_ClearJournal();
    // The count starts here and covers this operation only: the first creation succeeds, the
    // second is refused, the third succeeds again.
    MvSim_ScriptResult("MV_CC_CreateHandle", 2, MVSIM_E_SCRIPTED);
    void* a = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&a, l.pDeviceInfo[0]), MV_OK);
    // A recognizable value that is not null, so that storing either a handle or null would show.
    void* b = &b;
    EXPECT_EQ(MV_CC_CreateHandle(&b, l.pDeviceInfo[1]), MVSIM_E_SCRIPTED);
    EXPECT_EQ(b, &b);  // no handle stored
    EXPECT_EQ(counters().openHandles, 1u);
    ASSERT_EQ(MV_CC_CreateHandle(&b, l.pDeviceInfo[1]), MV_OK);  // the script is used up

    // A refused destroy leaves the handle alive and its device held.
    ASSERT_EQ(MV_CC_OpenDevice(a, 1, 0), MV_OK);
    MvSim_ScriptResult("MV_CC_DestroyHandle", 1, 1234);
    EXPECT_EQ(MV_CC_DestroyHandle(a), 1234);
    MvIntValue w{};
    EXPECT_EQ(MV_CC_GetWidth(a, &w), MV_OK);

    // Scripts count calls that fail for other reasons too, and apply before any check.
    MvSim_ScriptResult("MV_CC_GetWidth", 2, -5);
    EXPECT_EQ(MV_CC_GetWidth(nullptr, &w), MVSIM_E_HANDLE);
    EXPECT_EQ(MV_CC_GetWidth(nullptr, &w), -5);

    // Several pending at once, for different operations.
    MvSim_ScriptResult("MV_CC_SetGain", 1, 7);
    // Each operation has its own count, so the SetGain call in between does not use up one of the
    // two for SetExposureTime.
    MvSim_ScriptResult("MV_CC_SetExposureTime", 2, 8);
    EXPECT_EQ(MV_CC_SetExposureTime(a, 100), MV_OK);
    EXPECT_EQ(MV_CC_SetGain(a, 1), 7);
    EXPECT_EQ(MV_CC_SetExposureTime(a, 100), 8);
    EXPECT_EQ(MV_CC_SetGain(a, 1), MV_OK);

    MvSim_ScriptResult("MV_CC_StartGrabbing", 1, 9);
    // Drops the pending 9, which the start below would otherwise return.
    MvSim_ClearScripts();
    ASSERT_EQ(MV_CC_RegisterImageCallBack(a, ignoreFrame, nullptr), MV_OK);
    EXPECT_EQ(MV_CC_StartGrabbing(a), MV_OK);

    // Refused calls are journaled like the others.
    const Lines lines = journal();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "MV_CC_CreateHandle(\"SIM-U3-0002\")");
    EXPECT_EQ(lines[4], "MV_CC_DestroyHandle(h1)");
}

TEST_F(Journal, ScriptedSuccessDoesNothingEither) {
    void* h = openFirst();
    Collector& frames = collector();
    // Open and with a callback registered, the handle is set up as in the test above where a start
    // succeeds, so the failing stop points to the script.
    ASSERT_EQ(MV_CC_RegisterImageCallBack(h, &Collector::callback, &frames), MV_OK);
    MvSim_ScriptResult("MV_CC_StartGrabbing", 1, MV_OK);
    EXPECT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    EXPECT_EQ(MV_CC_StopGrabbing(h), MVSIM_E_STATE);  // grabbing never started
}

}  // namespace
}  // namespace standin
