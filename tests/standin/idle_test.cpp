// MvSim_GetStreamIdle: whether a device's stream, or every open one, has nothing more to
// deliver. Tests rest on it instead of sleeping to see that no further frame comes, so it must
// never say idle while a frame is still to come or on its way to the host.

#include <atomic>
#include <future>
#include <memory>

#include "StandInFixture.h"

namespace standin {
namespace {

using Idle = StandInTest;

constexpr uint32_t kSoftware = 7;

// 1 or 0 as the stand-in answers; -1 when it refuses the question.
int idleOf(const char* serial) {
    uint32_t idle = 7;
    return MvSim_GetStreamIdle(serial, &idle) == MV_OK ? static_cast<int>(idle) : -1;
}

TEST_F(Idle, RefusesANullAnswerAndASerialThatNamesNoDevice) {
    openFirst({device("M", "S1")});
    EXPECT_EQ(MvSim_GetStreamIdle("S1", nullptr), MVSIM_E_PARAMETER);
    uint32_t idle = 7;
    EXPECT_EQ(MvSim_GetStreamIdle("NOSUCH", &idle), MVSIM_E_PARAMETER);
    EXPECT_EQ(idle, 7u);
}

struct StateRow {
    const char* name;
    bool grab, triggerOn;
    int idle;  // for the open camera's serial and for every camera alike
};

void PrintTo(const StateRow& row, std::ostream* os) {
    *os << row.name;
}

class IdleStates : public StandInTest, public ::testing::WithParamInterface<StateRow> {};

TEST_P(IdleStates, AnswerForTheCameraAndForAll) {
    const StateRow& row = GetParam();
    void* h = openFirst({device("M", "S1"), device("M", "S2")});
    if (row.triggerOn) {
        ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", kSoftware), MV_OK);
        ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
    }
    if (row.grab)
        grab(h, collector());
    EXPECT_EQ(idleOf("S1"), row.idle);
    EXPECT_EQ(idleOf(nullptr), row.idle);
    EXPECT_EQ(idleOf("S2"), 1) << "listed, not open";
}

INSTANTIATE_TEST_SUITE_P(Rows, IdleStates,
                         ::testing::Values(StateRow{"OpenNotGrabbing", false, false, 1},
                                           StateRow{"FreeRun", true, false, 0},
                                           StateRow{"WaitingForATrigger", true, true, 1}),
                         [](const ::testing::TestParamInfo<StateRow>& p) {
                             return std::string(p.param.name);
                         });

// A frame large enough that drawing it takes a while: idle must not be answered between the
// trigger being answered and the frame reaching the host, nor while the host holds it.
TEST_F(Idle, IsAnsweredOnlyOnceTheFrameHasReachedTheHost) {
    void* h = openFirst({device("Big", "BIG1", MVSIM_TRANSPORT_GIGE, 4096, 2048)});
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", kSoftware), MV_OK);
    ASSERT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
    Collector& c = collector();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    c.inside = [&](const Frame& f) {
        if (f.number != 2)
            return;
        entered.set_value();
        released.wait();
    };
    grab(h, c);
    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    ASSERT_TRUE(lxtest::waitStreamIdle("BIG1"));
    EXPECT_EQ(c.count(), 1u);
    EXPECT_EQ(counters().framesDelivered, 1u);

    ASSERT_EQ(MV_CC_SetCommandValue(h, "TriggerSoftware"), MV_OK);
    entered.get_future().wait();
    EXPECT_EQ(idleOf("BIG1"), 0) << "while the host holds the frame";
    EXPECT_EQ(idleOf(nullptr), 0);
    release.set_value();
    ASSERT_TRUE(lxtest::waitStreamIdle("BIG1"));
    EXPECT_EQ(counters().framesDelivered, 2u);
}

// A handle destroyed inside its own callback is gone from the list while that callback runs:
// asked about every camera, the stand-in still waits for it.
TEST_F(Idle, ACallbackThatOutlivesItsHandleKeepsAllFromIdle) {
    Watchdog watchdog("DestroyHandle inside the callback");
    void* h = openFirst({device("M", "S1")});
    Collector& c = collector();
    std::atomic<bool> destroyed{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    c.inside = [&, h](const Frame& f) {
        if (f.number != 1)
            return;
        MV_CC_DestroyHandle(h);
        destroyed = true;
        released.wait();
    };
    grab(h, c);
    ASSERT_TRUE(c.waitFor(1));
    while (!destroyed) std::this_thread::yield();
    EXPECT_EQ(idleOf(nullptr), 0);
    release.set_value();
    ASSERT_TRUE(lxtest::waitStreamIdle());
    EXPECT_EQ(c.count(), 1u);
    EXPECT_EQ(counters().callbacksRunning, 0u);
}

}  // namespace
}  // namespace standin
