// The callback gate: no callback for a handle once MV_CC_StopGrabbing or MV_CC_DestroyHandle has
// returned for it, and no deadlock when the host calls into the stand-in from its callback.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "StandInFixture.h"

namespace standin {
namespace {

// A callback that stays inside for a moment and checks on the way in and out whether the test
// has already been told that grabbing ended.
struct Guarded {
    std::atomic<bool> ended{false};
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> late{0};

    static void callback(unsigned char*, MvFrameOutInfo*, void* user) {
        auto* g = static_cast<Guarded*>(user);
        if (g->ended.load())
            ++g->late;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < until) {
        }
        if (g->ended.load())
            ++g->late;
        ++g->calls;
    }

    bool waitForCalls(uint64_t n) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (calls.load() < n) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

class Gate : public StandInTest {
protected:
    Guarded guarded;  // outlives the handles: the stand-in is reset before it goes
};

constexpr int kCycles = 300;

// Catches a stop that returns while a callback is still running, or lets one start afterwards.
TEST_F(Gate, NoCallbackOnceStopGrabbingReturned) {
    void* h = openFirst();  // frames as fast as the stand-in can make them
    ASSERT_EQ(MV_CC_RegisterImageCallBack(h, &Guarded::callback, &guarded), MV_OK);
    for (int i = 0; i < kCycles; ++i) {
        guarded.ended = false;
        const uint64_t target = guarded.calls + 2;
        ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
        ASSERT_TRUE(guarded.waitForCalls(target)) << "cycle " << i;
        ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
        guarded.ended = true;
        ASSERT_EQ(counters().callbacksRunning, 0u) << "cycle " << i;
    }
    ASSERT_TRUE(lxtest::waitStreamIdle());  // a frame on its way at the last stop has ended
    EXPECT_EQ(guarded.late, 0u);
    EXPECT_EQ(counters().framesDelivered, guarded.calls.load());
}

// The totals are kept per stream thread and summed when read: cameras streaming at once must
// still add up to every callback made, with none left counted as running.
TEST_F(Gate, TotalsAddUpOverCamerasStreamingAtOnce) {
    constexpr int kCameras = 8;
    MvSimDevice devices[kCameras];
    for (int i = 0; i < kCameras; ++i) devices[i] = device("M", ("S" + std::to_string(i)).c_str());
    ASSERT_EQ(MvSim_SetDevices(devices, kCameras), MV_OK);
    const MvDeviceInfoList l = list();
    ASSERT_EQ(l.nDeviceNum, static_cast<unsigned>(kCameras));
    Guarded perCamera[kCameras];
    void* handles[kCameras] = {};
    for (int i = 0; i < kCameras; ++i) {
        ASSERT_EQ(MV_CC_CreateHandle(&handles[i], l.pDeviceInfo[i]), MV_OK);
        ASSERT_EQ(MV_CC_OpenDevice(handles[i], 1, 0), MV_OK);
        ASSERT_EQ(MV_CC_RegisterImageCallBack(handles[i], &Guarded::callback, &perCamera[i]),
                  MV_OK);
        ASSERT_EQ(MV_CC_StartGrabbing(handles[i]), MV_OK);
    }
    for (Guarded& g : perCamera) ASSERT_TRUE(g.waitForCalls(200));
    uint64_t calls = 0;
    for (int i = 0; i < kCameras; ++i) {
        ASSERT_EQ(MV_CC_StopGrabbing(handles[i]), MV_OK);
        calls += perCamera[i].calls.load();
    }
    EXPECT_EQ(counters().framesDelivered, calls);
    EXPECT_EQ(counters().callbacksRunning, 0u);
    for (void* h : handles) EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
}

// Each stream thread adds to a slot of its own, taken in turn from a fixed number of slots.
// Sessions one after the other, each with a new stream thread, go round the slots twice: a
// sum that leaves a slot out, or a slot taken past the last one, shows as a total gone wrong.
TEST_F(Gate, TotalsKeepEveryStreamThreadsFramesRoundAllTheSlots) {
    constexpr uint64_t kSessions = 130;  // more than twice the slots, so every slot is met
    const MvSimDevice d = device("M", "S");
    ASSERT_EQ(MvSim_SetDevices(&d, 1), MV_OK);
    const MvDeviceInfoList l = list();
    Collector& c = collector();
    for (uint64_t i = 1; i <= kSessions; ++i) {
        void* h = nullptr;
        ASSERT_EQ(MV_CC_CreateHandle(&h, l.pDeviceInfo[0]), MV_OK);
        ASSERT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);
        ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
        ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", 7), MV_OK);
        grab(h, c);
        ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
        ASSERT_TRUE(c.waitFor(i)) << "session " << i;
        ASSERT_EQ(MV_CC_DestroyHandle(h), MV_OK);
        const MvSimCounters totals = counters();
        ASSERT_EQ(totals.framesDelivered, i) << "session " << i;
        ASSERT_EQ(totals.framesDropped, 0u) << "session " << i;
        ASSERT_EQ(totals.triggersReceived, i) << "session " << i;
        ASSERT_EQ(totals.callbacksRunning, 0u) << "session " << i;
    }
}

// A frame with no callback to go to is dropped at the gate and counted; a reset zeroes both
// frame totals.
TEST_F(Gate, FramesWithoutACallbackAreCountedDroppedAndAResetZeroesTheTotals) {
    void* h = openFirst();
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", 7), MV_OK);
    ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (counters().framesDropped < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    MvSimCounters totals = counters();
    EXPECT_EQ(totals.framesDropped, 3u);
    EXPECT_EQ(totals.framesDelivered, 0u);

    Collector& c = collector();
    grab(h, c);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    ASSERT_TRUE(c.waitFor(2));
    ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    totals = counters();
    EXPECT_EQ(totals.framesDelivered, 2u);
    EXPECT_EQ(totals.framesDropped, 3u);

    MvSim_Reset();
    totals = counters();
    EXPECT_EQ(totals.framesDelivered, 0u);
    EXPECT_EQ(totals.framesDropped, 0u);
}

TEST_F(Gate, NoCallbackOnceDestroyHandleReturned) {
    ASSERT_EQ(MvSim_SetDevices(nullptr, 0), MV_OK);
    const MvSimDevice d = device("M", "S");
    ASSERT_EQ(MvSim_SetDevices(&d, 1), MV_OK);
    const MvDeviceInfoList l = list();
    for (int i = 0; i < kCycles; ++i) {
        guarded.ended = false;
        const uint64_t target = guarded.calls + 2;
        void* h = nullptr;
        ASSERT_EQ(MV_CC_CreateHandle(&h, l.pDeviceInfo[0]), MV_OK);
        ASSERT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK) << "cycle " << i;  // released each time
        ASSERT_EQ(MV_CC_RegisterImageCallBack(h, &Guarded::callback, &guarded), MV_OK);
        ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
        ASSERT_TRUE(guarded.waitForCalls(target)) << "cycle " << i;
        ASSERT_EQ(MV_CC_DestroyHandle(h), MV_OK);
        guarded.ended = true;
        ASSERT_EQ(counters().callbacksRunning, 0u) << "cycle " << i;
    }
    ASSERT_TRUE(lxtest::waitStreamIdle());
    EXPECT_EQ(guarded.late, 0u);
    EXPECT_EQ(counters().framesDelivered, guarded.calls.load());
    EXPECT_EQ(counters().openHandles, 0u);
}

struct InsideResult {
    std::atomic<int> result{1};
    std::atomic<bool> returned{false};
};

bool waitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Until no stream of the test has anything more to deliver and no callback runs: the frames
// the collector saw are then all the stand-in delivered.
void settle(const Collector& c) {
    ASSERT_TRUE(lxtest::waitStreamIdle());
    EXPECT_EQ(counters().framesDelivered, c.count());
}

TEST_F(Gate, StopGrabbingFromInsideTheCallbackReturnsAtOnce) {
    Watchdog watchdog("StopGrabbing inside the callback");
    void* h = openFirst();
    auto inside = std::make_shared<InsideResult>();
    Collector& c = collector();
    c.inside = [h, inside](const Frame& f) {
        if (f.number != 3)
            return;
        inside->result = MV_CC_StopGrabbing(h);
        inside->returned = true;
    };
    grab(h, c);
    ASSERT_TRUE(waitFor(inside->returned));
    EXPECT_EQ(inside->result, MV_OK);
    settle(c);
    EXPECT_EQ(c.count(), 3u);  // the stopping callback was the last
    EXPECT_EQ(MV_CC_StopGrabbing(h), MVSIM_E_STATE);

    c.inside = nullptr;  // no callback runs now, so it may be changed
    ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    ASSERT_TRUE(c.waitFor(5));
    EXPECT_EQ(c.frames()[3].number, 1u);
}

TEST_F(Gate, DestroyHandleFromInsideTheCallbackReturnsAtOnce) {
    Watchdog watchdog("DestroyHandle inside the callback");
    void* h = openFirst();
    auto inside = std::make_shared<InsideResult>();
    Collector& c = collector();
    c.inside = [h, inside](const Frame& f) {
        if (f.number != 3)
            return;
        inside->result = MV_CC_DestroyHandle(h);
        inside->returned = true;
    };
    grab(h, c);
    ASSERT_TRUE(waitFor(inside->returned));
    EXPECT_EQ(inside->result, MV_OK);
    EXPECT_EQ(MV_CC_StartGrabbing(h), MVSIM_E_HANDLE);
    // The camera is free at once, while the old stream may still be winding down.
    const MvDeviceInfoList l = list();
    void* again = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&again, l.pDeviceInfo[0]), MV_OK);
    EXPECT_EQ(MV_CC_OpenDevice(again, 1, 0), MV_OK);
    settle(c);
    EXPECT_EQ(c.count(), 3u);
    EXPECT_EQ(counters().openHandles, 1u);
}

// Catches a stop or destroy that waits for the callback while holding a lock the callback needs
// for its own call into the stand-in.
TEST_F(Gate, CallbackCallsIntoItsHandleWhileAnotherThreadStops) {
    Watchdog watchdog("stopping while the callback calls in");
    void* h = openFirst();
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", 7), MV_OK);
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
    Collector& c = collector();
    // Each frame triggers the next, after a pause that the stop is likely to fall into.
    c.inside = [h](const Frame&) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        MV_CC_SetCommandValue(h, "TriggerSoftware");
        MvIntValue w;
        MV_CC_GetWidth(h, &w);
    };
    ASSERT_EQ(MV_CC_RegisterImageCallBack(h, &Collector::callback, &c), MV_OK);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
        const size_t target = c.count() + 3;
        ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
        ASSERT_TRUE(c.waitFor(target)) << "cycle " << i;
        ASSERT_EQ(MV_CC_StopGrabbing(h), MV_OK);
    }
    ASSERT_EQ(MV_CC_StartGrabbing(h), MV_OK);
    const size_t target = c.count() + 3;
    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    ASSERT_TRUE(c.waitFor(target));
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
}

// A reset destroys every handle as MV_CC_DestroyHandle would, the caller's own included.
TEST_F(Gate, ResetFromInsideTheCallbackReturns) {
    Watchdog watchdog("MvSim_Reset inside the callback");
    void* h = openFirst();
    auto inside = std::make_shared<InsideResult>();
    Collector& c = collector();
    c.inside = [inside](const Frame& f) {
        if (f.number != 2)
            return;
        MvSim_Reset();
        inside->returned = true;
    };
    grab(h, c);
    ASSERT_TRUE(waitFor(inside->returned));
    // The reset zeroed the totals before its own callback ended: only the count is compared.
    ASSERT_TRUE(lxtest::waitStreamIdle());
    EXPECT_EQ(c.count(), 2u);
    EXPECT_EQ(counters().openHandles, 0u);
}

}  // namespace
}  // namespace standin
