// A GenICam camera that vanishes, through the SDK's operations: the emulator (run through
// with_fake_camera.sh, its pid in LXCAM_FAKE_PID) is killed during a grab and started again by
// the test. Its own ctest entry, since the emulator does not survive it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FakeCamera.h"
#include "MvSimControl.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Counted {
    std::atomic<int> frames{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> afterStop{0};
};

void onFrame(unsigned char*, MvFrameOutInfo*, void* user) {
    auto* c = static_cast<Counted*>(user);
    ++c->frames;
    if (c->stopped)
        ++c->afterStop;
}

const MvDeviceInfo* findFake(MvDeviceInfoList& list) {
    std::memset(&list, 0, sizeof list);
    if (MV_CC_EnumDevices(MV_GIGE_DEVICE, &list) != MV_OK)
        return nullptr;
    for (unsigned i = 0; i < list.nDeviceNum; ++i) {
        const auto& g = list.pDeviceInfo[i]->SpecialInfo.stGigEInfo;
        const char* serial = reinterpret_cast<const char*>(g.chSerialNumber);
        if (fakecam::serial() == std::string(serial, strnlen(serial, sizeof g.chSerialNumber)))
            return list.pDeviceInfo[i];
    }
    return nullptr;
}

MvSimDeviceState stateOf() {
    MvSimDeviceState state{};
    EXPECT_EQ(MvSim_GetDeviceState(fakecam::serial().c_str(), &state), MV_OK);
    return state;
}

// Answers how long op took, in ms.
template <class Op>
double timed(Op&& op) {
    const auto start = Clock::now();
    op();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A fresh emulator with the same serial on the same address, ended with the test.
class Emulator {
public:
    Emulator() {
        const std::string serial = fakecam::serial();
        std::vector<std::string> args{"setpriv", "--pdeathsig", "KILL", "arv-fake-gv-camera-0.8",
                                      "-i",      "127.0.0.1",   "-s",   serial};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "setpriv", nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    ~Emulator() { stop(); }
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

TEST(CameraLoss, EveryCallFailsAtOnceButStopAndDestroyWhichReleaseAtOnce) {
    const char* killable = std::getenv("LXCAM_FAKE_PID");
    if (fakecam::serial().empty() || killable == nullptr)
        GTEST_SKIP() << "needs the emulator: run through with_fake_camera.sh";
    MvDeviceInfoList list;
    const MvDeviceInfo* record = findFake(list);
    ASSERT_NE(record, nullptr);
    void* h = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&h, record), MV_OK);
    ASSERT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MV_OK);

    // A second handle is another controller, and is told so.
    void* other = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&other, record), MV_OK);
    EXPECT_EQ(MV_CC_OpenDevice(other, MV_ACCESS_EXCLUSIVE, 0), MVSIM_E_ACCESS);
    MvSimRefusal refusal{};
    ASSERT_EQ(MvSim_GetLastRefusal(fakecam::serial().c_str(), &refusal), MV_OK);
    EXPECT_EQ(refusal.reason, static_cast<uint32_t>(MVSIM_REFUSAL_OTHER_CONTROLLER));
    EXPECT_STREQ(refusal.text, "held by another controller");
    EXPECT_EQ(MV_CC_DestroyHandle(other), MV_OK);

    Counted counted;
    ASSERT_EQ(MV_CC_RegisterImageCallBack(h, &onFrame, &counted), MV_OK);
    ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    for (int i = 0; i < 400 && counted.frames < 5; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_GE(counted.frames, 5);

    // Triggers back to back, so that one is waiting on the camera when it dies: that one must
    // come back with the loss once it is noticed, not after Aravis' 2.5 s of retries. Each
    // call is recorded with whether the loss was known as it began and as it ended, which
    // tells the waiting call from the later ones that fail before asking the camera.
    struct Trigger {
        bool lostBefore, lostAfter;
        int result;
        int64_t endMs;
    };
    std::vector<Trigger> calls;
    std::thread triggers([&] {
        for (;;) {
            const bool lostBefore = stateOf().lost != 0;
            const int result = MV_CC_SetCommandValue(h, "TriggerSoftware");
            const int64_t endMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
            calls.push_back({lostBefore, stateOf().lost != 0, result, endMs});
            if (lostBefore || (result != MV_OK && !calls.back().lostAfter))
                break;
        }
    });
    std::this_thread::sleep_for(100ms);

    ASSERT_EQ(kill(static_cast<pid_t>(std::atoi(killable)), SIGKILL), 0);
    const auto killed = Clock::now();
    while (!stateOf().lost && Clock::now() - killed < 10s) std::this_thread::sleep_for(10ms);
    const double noticedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - killed).count();
    triggers.join();
    ASSERT_TRUE(stateOf().lost) << "the loss was not noticed within 10 s";
    // The one call under way as the loss was noticed; it began while the camera still counted
    // as alive. Those before it answered, those after it fail without asking the camera.
    const auto waiting = std::find_if(
        calls.begin(), calls.end(), [](const Trigger& t) { return !t.lostBefore && t.lostAfter; });
    ASSERT_NE(waiting, calls.end()) << "no trigger was under way when the loss was noticed";
    for (auto t = calls.begin(); t != waiting; ++t) EXPECT_EQ(t->result, MV_OK);
    EXPECT_EQ(waiting->result, MVSIM_E_NO_ANSWER) << "the trigger waiting on the camera";
    for (auto t = waiting + 1; t != calls.end(); ++t)
        EXPECT_EQ(t->result, MVSIM_E_NO_ANSWER) << "a trigger after the loss";
    const int64_t triggerAfterLossMs = waiting->endMs - stateOf().lostAtMs;
    // About 0 by design, 1.6 s when the waiting call is not cut short; room for a loaded machine.
    EXPECT_LT(triggerAfterLossMs, 800) << "the waiting trigger returned " << triggerAfterLossMs
                                       << " ms after the loss was noticed";
    // About 0.85 s by design; room for a loaded machine.
    EXPECT_LT(noticedMs, 3000) << "noticed " << noticedMs << " ms after the kill";
    std::printf("loss noticed %.0f ms after the kill\n", noticedMs);

    // Each of these would cost Aravis 2.5 s of retries on a dead camera.
    const std::pair<const char*, int (*)(void*)> refused[] = {
        {"GetWidth",
         [](void* x) {
             MvIntValue v{};
             return MV_CC_GetWidth(x, &v);
         }},
        {"GetPixelFormat",
         [](void* x) {
             MvEnumValue v{};
             return MV_CC_GetPixelFormat(x, &v);
         }},
        {"SetEnumValue", [](void* x) { return MV_CC_SetEnumValue(x, "TriggerMode", 1); }},
        {"SetCommandValue", [](void* x) { return MV_CC_SetCommandValue(x, "TriggerSoftware"); }},
        {"GetExposureTime",
         [](void* x) {
             MvFloatValue v{};
             return MV_CC_GetExposureTime(x, &v);
         }},
        {"SetGain", [](void* x) { return MV_CC_SetGain(x, 1); }},
        {"StartGrabbing", [](void* x) { return MV_CC_StartGrabbing(x); }},
    };
    for (const auto& [name, op] : refused) {
        int result = 0;
        const double ms = timed([&] { result = op(h); });
        EXPECT_EQ(result, MVSIM_E_NO_ANSWER) << name;
        EXPECT_LT(ms, 100) << name;
    }

    const int framesAtLoss = counted.frames;
    int result = -1;
    EXPECT_LT(timed([&] { result = MV_CC_StopGrabbing(h); }), 200);
    EXPECT_EQ(result, MV_OK);
    counted.stopped = true;
    EXPECT_LT(timed([&] { result = MV_CC_DestroyHandle(h); }), 200);
    EXPECT_EQ(result, MV_OK);
    // The stand-in has nothing left that could deliver: then every callback there was is
    // counted, and none came after the stop.
    uint32_t nothingToCome = 0;
    EXPECT_EQ(MvSim_GetStreamIdle(nullptr, &nothingToCome), MV_OK);
    EXPECT_EQ(nothingToCome, 1u);
    MvSimCounters totals{};
    MvSim_GetCounters(&totals);
    EXPECT_EQ(totals.framesDelivered, static_cast<uint64_t>(counted.frames));
    EXPECT_EQ(counted.afterStop, 0) << "a callback ran after the stop had returned";
    const MvSimDeviceState after = stateOf();
    EXPECT_EQ(after.lost, 1u);
    EXPECT_EQ(after.open, 0u);
    EXPECT_EQ(after.framesBeforeLoss, static_cast<uint64_t>(framesAtLoss));

    // The camera back on the same address: a new session opens and grabs.
    Emulator again;
    ASSERT_TRUE(again.started());
    const MvDeviceInfo* back = nullptr;
    for (int i = 0; i < 100 && !back; ++i) {
        back = findFake(list);
        if (!back)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(back, nullptr) << "the restarted emulator was not listed";
    void* reopened = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&reopened, back), MV_OK);
    ASSERT_EQ(MV_CC_OpenDevice(reopened, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
    EXPECT_EQ(stateOf().lost, 0u);
    Counted fresh;
    ASSERT_EQ(MV_CC_RegisterImageCallBack(reopened, &onFrame, &fresh), MV_OK);
    ASSERT_EQ(MV_CC_StartGrabbing(reopened), MV_OK);
    for (int i = 0; i < 400 && fresh.frames < 3; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_GE(fresh.frames, 3);
    EXPECT_EQ(MV_CC_StopGrabbing(reopened), MV_OK);
    EXPECT_EQ(MV_CC_DestroyHandle(reopened), MV_OK);

    // Killed while open and idle, then destroyed at once, before the watchdog can have asked
    // it: the destroy asks the camera itself (one probe, three tries of 200 ms) and lets go of
    // it without Aravis' seconds of retries to give back its control.
    void* idle = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&idle, back), MV_OK);
    ASSERT_EQ(MV_CC_OpenDevice(idle, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
    again.stop();
    const double destroyMs = timed([&] { result = MV_CC_DestroyHandle(idle); });
    EXPECT_EQ(result, MV_OK);
    // About 600 ms by design, mainly in the probe's tries; 5 s without the probe.
    EXPECT_LT(destroyMs, 3000) << "destroying the dead camera took " << destroyMs << " ms";
    std::printf("a dead idle camera destroyed in %.0f ms\n", destroyMs);
}

}  // namespace
