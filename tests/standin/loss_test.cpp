// Cameras that vanish, streams that lose frames, opens that are refused: what the simulated
// cameras do, and what the control interface tells about it.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "StandInFixture.h"

namespace standin {
namespace {

using namespace std::chrono_literals;
using Loss = StandInTest;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

MvSimDeviceState stateOf(const char* serial) {
    MvSimDeviceState state{};
    EXPECT_EQ(MvSim_GetDeviceState(serial, &state), MV_OK);
    return state;
}

MvSimRefusal refusalOf(const char* serial) {
    MvSimRefusal refusal{};
    EXPECT_EQ(MvSim_GetLastRefusal(serial, &refusal), MV_OK);
    return refusal;
}

MvSimStreamStats statsOf(const char* serial) {
    MvSimStreamStats stats{};
    EXPECT_EQ(MvSim_GetDeviceStreamStats(serial, &stats), MV_OK);
    return stats;
}

// The operations a lost camera refuses, each of which must come back at once.
struct Op {
    const char* name;
    int (*call)(void* h);
};
const Op kRefusedWhenLost[] = {
    {"GetWidth",
     [](void* h) {
         MvIntValue v{};
         return MV_CC_GetWidth(h, &v);
     }},
    {"GetPixelFormat",
     [](void* h) {
         MvEnumValue v{};
         return MV_CC_GetPixelFormat(h, &v);
     }},
    {"SetEnumValue", [](void* h) { return MV_CC_SetEnumValue(h, "TriggerMode", 1); }},
    {"SetCommandValue", [](void* h) { return MV_CC_SetCommandValue(h, "TriggerSoftware"); }},
    {"GetExposureTime",
     [](void* h) {
         MvFloatValue v{};
         return MV_CC_GetExposureTime(h, &v);
     }},
    {"SetGain", [](void* h) { return MV_CC_SetGain(h, 1); }},
    {"SetBalanceRatioRed", [](void* h) { return MV_CC_SetBalanceRatioRed(h, 1024); }},
    {"RegisterImageCallBack",
     [](void* h) {
         return MV_CC_RegisterImageCallBack(
             h, [](unsigned char*, MvFrameOutInfo*, void*) {}, nullptr);
     }},
};

TEST_F(Loss, AVanishedCameraFailsEveryCallButStopAndDestroyWhichSucceed) {
    Watchdog watchdog("vanish while grabbing");
    void* h = openFirst({device("ModelA", "SN1")});
    Collector& frames = collector();
    grab(h, frames);
    ASSERT_TRUE(frames.waitFor(5));
    ASSERT_EQ(stateOf("SN1").lost, 0u);

    const int64_t before = nowMs();
    ASSERT_EQ(MvSim_VanishDevice("SN1"), MV_OK);
    // A frame already on its way may still arrive; then the lost stream delivers nothing.
    ASSERT_TRUE(lxtest::waitStreamIdle("SN1")) << "frames kept coming from a vanished camera";
    const size_t seen = frames.count();
    EXPECT_EQ(counters().framesDelivered, seen);

    const MvSimDeviceState lost = stateOf("SN1");
    EXPECT_EQ(lost.open, 1u);
    EXPECT_EQ(lost.lost, 1u);
    EXPECT_GE(lost.lostAtMs, before);
    EXPECT_EQ(lost.framesBeforeLoss, seen);

    for (const Op& op : kRefusedWhenLost) EXPECT_EQ(op.call(h), MVSIM_E_NO_ANSWER) << op.name;
    EXPECT_EQ(MV_CC_StartGrabbing(h), MVSIM_E_NO_ANSWER);
    EXPECT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
    EXPECT_EQ(frames.count(), seen);

    // Kept once the handle is gone, for a tool that asks after closing.
    const MvSimDeviceState after = stateOf("SN1");
    EXPECT_EQ(after.open, 0u);
    EXPECT_EQ(after.lost, 1u);
    EXPECT_EQ(after.framesBeforeLoss, seen);
}

TEST_F(Loss, AVanishedCameraIsNotListedRefusesToOpenAndComesBackFresh) {
    void* h = openFirst({device("ModelA", "SN1"), device("ModelB", "SN2")});
    ASSERT_EQ(MvSim_VanishDevice("SN1"), MV_OK);
    ASSERT_EQ(MV_CC_DestroyHandle(h), MV_OK);

    MvDeviceInfoList l = list();
    ASSERT_EQ(l.nDeviceNum, 1u);
    EXPECT_EQ(serialOf(l.pDeviceInfo[0]), "SN2");

    // A record kept from before the loss names the camera still, and is refused.
    MvSim_ReturnDevice("SN1");
    l = list();
    ASSERT_EQ(l.nDeviceNum, 2u);
    MvDeviceInfo record = *l.pDeviceInfo[0];
    MvSim_VanishDevice("SN1");
    void* again = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&again, &record), MV_OK);
    EXPECT_EQ(MV_CC_OpenDevice(again, MV_ACCESS_EXCLUSIVE, 0), MVSIM_E_NO_ANSWER);
    const MvSimRefusal refusal = refusalOf("SN1");
    EXPECT_EQ(refusal.reason, static_cast<uint32_t>(MVSIM_REFUSAL_NOT_ANSWERING));
    EXPECT_STREQ(refusal.text, "not answering");

    ASSERT_EQ(MvSim_ReturnDevice("SN1"), MV_OK);
    ASSERT_EQ(MV_CC_OpenDevice(again, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
    EXPECT_EQ(stateOf("SN1").lost, 0u) << "a new session starts without the old loss";
    Collector& frames = collector();
    grab(again, frames);
    EXPECT_TRUE(frames.waitFor(3));
}

// Line-0 triggers reach a lost session too (the pulse is the test's, not the host's): the
// stream wakes for them and must still make nothing, also once the camera is back.
TEST_F(Loss, ALostSessionStaysLostWhenItsCameraReturns) {
    void* h = openFirst({device("ModelA", "SN1")});
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", 0), MV_OK);
    Collector& frames = collector();
    grab(h, frames);
    MvSim_PulseLine0("SN1");
    ASSERT_TRUE(frames.waitFor(1));

    ASSERT_EQ(MvSim_VanishDevice("SN1"), MV_OK);
    ASSERT_EQ(MvSim_ReturnDevice("SN1"), MV_OK);
    const int64_t lostAt = stateOf("SN1").lostAtMs;
    for (int i = 0; i < 5; ++i) MvSim_PulseLine0("SN1");
    ASSERT_TRUE(lxtest::waitStreamIdle("SN1")) << "a lost session streamed again";
    EXPECT_EQ(counters().framesDelivered, 1u) << "a lost session streamed again";
    EXPECT_EQ(frames.count(), 1u);
    const MvSimDeviceState state = stateOf("SN1");
    EXPECT_EQ(state.lost, 1u);
    EXPECT_EQ(state.lostAtMs, lostAt);
    EXPECT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MVSIM_E_NO_ANSWER);
    EXPECT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
    EXPECT_EQ(frames.count(), 1u);
}

// framesBeforeLoss is the count of a lost session only; a session that ended well has none.
TEST_F(Loss, ASessionThatWasNotLostHasNoFramesBeforeLoss) {
    void* h = openFirst({device("ModelA", "SN1")});
    Collector& frames = collector();
    grab(h, frames);
    ASSERT_TRUE(frames.waitFor(3));
    const MvSimDeviceState open = stateOf("SN1");
    EXPECT_EQ(open.open, 1u);
    EXPECT_EQ(open.lost, 0u);
    EXPECT_EQ(open.lostAtMs, 0);
    EXPECT_EQ(open.framesBeforeLoss, 0u);
    ASSERT_EQ(MV_CC_DestroyHandle(h), MV_OK);
    const MvSimDeviceState closed = stateOf("SN1");
    EXPECT_EQ(closed.open, 0u);
    EXPECT_EQ(closed.lost, 0u);
    EXPECT_EQ(closed.framesBeforeLoss, 0u);
}

TEST_F(Loss, UnknownSerialsAndNullPointersAreRefused) {
    MvSimDeviceState state{};
    MvSimRefusal refusal{};
    MvSimStreamStats stats{};
    EXPECT_EQ(MvSim_GetDeviceState("nope", &state), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_GetDeviceState(nullptr, &state), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_GetDeviceState("SIM-GE-0001", nullptr), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_GetLastRefusal("nope", &refusal), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_GetDeviceStreamStats("nope", &stats), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_GetStreamStats(nullptr, &stats), MVSIM_E_HANDLE);
    EXPECT_EQ(MvSim_VanishDevice("nope"), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_ScriptStreamFault("nope", 1, 1, 1), MVSIM_E_PARAMETER);
    list();
    EXPECT_EQ(MvSim_GetDeviceState("SIM-GE-0001", &state), MV_OK);
    EXPECT_EQ(state.lost, 0u);
    EXPECT_EQ(state.open, 0u);
    // Still refused with cameras listed: no listed camera stands in for the unknown serial.
    EXPECT_EQ(MvSim_GetDeviceState("nope", &state), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_GetLastRefusal("nope", &refusal), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_GetDeviceStreamStats("nope", &stats), MVSIM_E_PARAMETER);
}

// The smallest skip: one frame number that never arrives.
TEST_F(Loss, ASingleSkippedFrameNumberShows) {
    void* h = openFirst({device("ModelA", "SN1")});
    ASSERT_EQ(MvSim_ScriptStreamFault("SN1", 0, 0, 1), MV_OK);
    Collector& frames = collector();
    grab(h, frames);
    ASSERT_TRUE(frames.waitFor(2));
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    const std::vector<Frame> seen = frames.frames();
    EXPECT_EQ(seen[0].number, 2u);
    EXPECT_EQ(seen[1].number, 3u);
    EXPECT_EQ(statsOf("SN1").frameGaps, 1u);
    EXPECT_EQ(statsOf("SN1").framesIncomplete, 0u);
}

TEST_F(Loss, ScriptedFaultsShowInTheStatisticsAndTheFrameNumbers) {
    void* h = openFirst({device("ModelA", "SN1")});
    ASSERT_EQ(MvSim_ScriptStreamFault("SN1", 3, 7, 4), MV_OK);
    Collector& frames = collector();
    grab(h, frames);
    ASSERT_TRUE(frames.waitFor(5));
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);

    // Frames 1-3 stay incomplete, numbers 4-7 are skipped: the first delivered is 8.
    const std::vector<Frame> seen = frames.frames();
    EXPECT_EQ(seen.front().number, 8u);
    MvSimStreamStats byHandle{};
    ASSERT_EQ(MvSim_GetStreamStats(h, &byHandle), MV_OK);
    EXPECT_EQ(byHandle.framesIncomplete, 3u);
    EXPECT_EQ(byHandle.packetsMissing, 21u);
    EXPECT_EQ(byHandle.frameGaps, 4u);
    EXPECT_EQ(byHandle.packetsResent, 0u);
    EXPECT_EQ(byHandle.underruns, 0u);
    EXPECT_GE(byHandle.framesCompleted, seen.size());
    EXPECT_EQ(counters().framesIncomplete, 3u);

    ASSERT_EQ(MV_CC_DestroyHandle(h), MV_OK);
    const MvSimStreamStats kept = statsOf("SN1");
    EXPECT_EQ(kept.framesIncomplete, 3u);
    EXPECT_EQ(kept.frameGaps, 4u);
    EXPECT_EQ(kept.framesCompleted, byHandle.framesCompleted);
}

TEST_F(Loss, ASecondHandleOfTheProcessIsRefusedWithItsReason) {
    void* h = openFirst({device("ModelA", "SN1")});
    const MvDeviceInfoList l = list();
    void* second = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&second, l.pDeviceInfo[0]), MV_OK);
    const int64_t before = nowMs();
    EXPECT_EQ(MV_CC_OpenDevice(second, MV_ACCESS_EXCLUSIVE, 0), MVSIM_E_ACCESS);
    const MvSimRefusal refusal = refusalOf("SN1");
    EXPECT_EQ(refusal.reason, static_cast<uint32_t>(MVSIM_REFUSAL_OTHER_HANDLE));
    EXPECT_GE(refusal.atMs, before);
    EXPECT_STREQ(refusal.text, "held by another handle of this process");
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
}

// A holder that has not written its pid (or wrote none the stand-in can read) is still another
// process: the refusal says so, without a pid.
TEST_F(Loss, AHolderWithoutAPidIsRefusedWithoutOne) {
    void* h = openFirst({device("ModelA", "SN1")});
    ASSERT_EQ(MV_CC_DestroyHandle(h), MV_OK);  // the lock file now exists, empty of a holder
    const std::string file = std::string(std::getenv("MVSIM_LOCK_DIR")) + "/ModelA_SN1.lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(file.c_str(), O_RDWR | O_TRUNC);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool locked = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    void* again = nullptr;
    int opened = MV_OK;
    if (locked) {
        ASSERT_EQ(MV_CC_CreateHandle(&again, list().pDeviceInfo[0]), MV_OK);
        opened = MV_CC_OpenDevice(again, MV_ACCESS_EXCLUSIVE, 0);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(locked) << "the child could not lock " << file;
    EXPECT_EQ(opened, MVSIM_E_ACCESS);
    const MvSimRefusal refusal = refusalOf("SN1");
    EXPECT_EQ(refusal.reason, static_cast<uint32_t>(MVSIM_REFUSAL_OTHER_PROCESS));
    EXPECT_EQ(refusal.pid, 0u);
    EXPECT_STREQ(refusal.text, "held by another process");
    EXPECT_EQ(MV_CC_OpenDevice(again, MV_ACCESS_EXCLUSIVE, 0), MV_OK) << "free once it died";
}

// The lock folder of this test program (see PrivateLockDir.cpp), restored after each test.
class LockFolder : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        m_saved = std::getenv("MVSIM_LOCK_DIR");
        m_scratch = m_saved + "-scratch";
    }
    void TearDown() override {
        setenv("MVSIM_LOCK_DIR", m_saved.c_str(), 1);
        StandInTest::TearDown();
        EXPECT_EQ(std::system(("rm -rf '" + m_scratch + "'").c_str()), 0);
    }
    std::string m_saved, m_scratch;
};

TEST_F(LockFolder, TheHolderWritesItsPidIntoAPrivateFile) {
    setenv("MVSIM_LOCK_DIR", m_scratch.c_str(), 1);
    void* h = openFirst({device("Model/A", "SN 1")});
    struct stat folder {};
    ASSERT_EQ(stat(m_scratch.c_str(), &folder), 0) << "the folder is made at the first open";
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Bytes outside [A-Za-z0-9.-] are escaped, so no serial reaches another folder.
    const std::string file = m_scratch + "/Model%2FA_SN%201.lock";
    struct stat lock {};
    ASSERT_EQ(stat(file.c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 0777, 0600u);
    std::ifstream in(file);
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, static_cast<long>(getpid()));
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
}

// The test program's folder is made afresh at its start (mkdtemp), so nothing that an earlier
// process of the same pid left in the temporary folder is used.
TEST_F(LockFolder, TheTestProgramsFolderIsAFreshOneOfItsOwn) {
    const std::string name = m_saved.substr(m_saved.rfind('/') + 1);
    const std::string stem = "mvsim-test-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(name.substr(0, stem.size()), stem) << m_saved;
    EXPECT_EQ(name.size(), stem.size() + 6) << m_saved;
    struct stat folder {};
    ASSERT_EQ(stat(m_saved.c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// A folder someone else could plant a link in or write to is not used, and the camera stays
// closed: opened unguarded, a second process could hold it as well (see lock_test.cpp).
TEST_F(LockFolder, AnUnsafeFolderIsNotUsedAndTheCameraStaysClosed) {
    ASSERT_EQ(mkdir(m_scratch.c_str(), 0700), 0);
    const std::string target = m_scratch + "/target";
    const std::string link = m_scratch + "/link";
    const std::string open = m_scratch + "/open";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(MvSim_SetDevices(std::vector<MvSimDevice>{device("ModelA", "SN1")}.data(), 1), MV_OK);
    for (const std::string& folder : {link, open}) {
        setenv("MVSIM_LOCK_DIR", folder.c_str(), 1);
        void* h = nullptr;
        ASSERT_EQ(MV_CC_CreateHandle(&h, list().pDeviceInfo[0]), MV_OK);
        testing::internal::CaptureStderr();
        EXPECT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MVSIM_E_ACCESS) << folder;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(refusalOf("SN1").reason, static_cast<uint32_t>(MVSIM_REFUSAL_LOCK_FOLDER));
        EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
        struct stat st {};
        EXPECT_NE(stat((folder + "/ModelA_SN1.lock").c_str(), &st), 0) << folder;
    }
}

}  // namespace
}  // namespace standin
