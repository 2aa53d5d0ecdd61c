// The provider's serial worker on its own (order, one thread, drain, the shutdown rule), the
// release of lost cameras on its worker, and the
// session's camera calls on top of it: what a caller gets when the camera is lost while its
// call waits, or when its job is abandoned. No camera: the calls' operations here never touch
// the camera they are given.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "genicam/GenICamControl.h"
#include "genicam/GenICamMapping.h"
#include "genicam/Liveness.h"
#include "genicam/SerialWorker.h"

namespace g = mvsim::genicam;

namespace {

// How long a test waits for something that must happen without any further push from it: far
// beyond what a loaded machine needs, so that a fault fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(30);

// A job that signals that it has begun, then waits until the test lets it go.
struct Blocker {
    std::promise<void> begun;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false};

    g::SerialWorker::Job job() {
        return [this] {
            begun.set_value();
            released.wait();
            ended = true;
        };
    }
    bool waitBegun() { return begun.get_future().wait_for(kPatience) == std::future_status::ready; }
};

TEST(SerialWorkerTest, RunsJobsInPostedOrderOnOneThreadOfItsOwn) {
    g::SerialWorker worker;
    constexpr int kJobs = 2000;
    std::vector<int> order;  // only the worker's thread writes, drain() publishes
    std::vector<std::thread::id> threads;
    std::atomic<int> running{0}, mostAtOnce{0};
    for (int i = 0; i < kJobs; ++i) {
        worker.post([&, i] {
            const int now = ++running;
            if (now > mostAtOnce)
                mostAtOnce = now;
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            --running;
        });
    }
    worker.drain();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kJobs));
    for (int i = 0; i < kJobs; ++i) ASSERT_EQ(order[i], i) << "job " << i;
    EXPECT_EQ(mostAtOnce.load(), 1);
    for (const std::thread::id id : threads) {
        ASSERT_EQ(id, threads.front());
        ASSERT_NE(id, std::this_thread::get_id());
    }
}

TEST(SerialWorkerTest, DrainReturnsOnlyOnceEveryEarlierJobHasRun) {
    g::SerialWorker worker;
    Blocker first;
    std::atomic<bool> secondRan{false};
    worker.post(first.job());
    worker.post([&] { secondRan = true; });
    ASSERT_TRUE(first.waitBegun());
    std::atomic<bool> ranWhenDrained{false};
    std::thread drainer([&] {
        worker.drain();
        ranWhenDrained = first.ended && secondRan;
    });
    first.release.set_value();
    drainer.join();
    EXPECT_TRUE(ranWhenDrained);
}

TEST(SerialWorkerTest, DrainOfAnIdleOrShutDownWorkerReturns) {
    g::SerialWorker never;
    never.drain();  // nothing posted, no thread
    g::SerialWorker worker;
    worker.post([] {});
    worker.shutdown();
    worker.drain();
    SUCCEED();
}

// The rule: the jobs not begun are abandoned at once (their handlers run in posted order, the
// jobs never), the job under way runs to its end and shutdown() returns after it.
TEST(SerialWorkerTest, ShutdownAbandonsPendingJobsAndWaitsForTheOneUnderWay) {
    g::SerialWorker worker;
    Blocker underWay;
    std::atomic<int> ran{0};
    std::mutex mutex;
    std::vector<int> abandoned;
    std::promise<void> lastAbandoned;
    worker.post(underWay.job(), [&] { ADD_FAILURE() << "the job under way was abandoned"; });
    for (int i = 0; i < 3; ++i) {
        worker.post([&] { ++ran; },
                    [&, i] {
                        std::lock_guard<std::mutex> lock(mutex);
                        abandoned.push_back(i);
                        if (i == 2)
                            lastAbandoned.set_value();
                    });
    }
    ASSERT_TRUE(underWay.waitBegun());
    std::atomic<bool> endedBeforeReturn{false};
    std::thread stopper([&] {
        worker.shutdown();
        endedBeforeReturn = underWay.ended.load();
    });
    // Answered while the job under way still blocks: nobody waits for a stuck job.
    EXPECT_EQ(lastAbandoned.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(underWay.ended);
    underWay.release.set_value();
    stopper.join();
    EXPECT_TRUE(endedBeforeReturn);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(abandoned, (std::vector<int>{0, 1, 2}));
}

TEST(SerialWorkerTest, AbandonedJobIsReleasedUnrun) {
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> watch = captured;
    bool ran = false;
    {
        g::SerialWorker worker;
        Blocker underWay;
        std::promise<void> taken;
        worker.post(underWay.job());
        worker.post([&ran, captured] { ran = true; });  // no handler: abandoned silently
        worker.post([] {}, [&] { taken.set_value(); });
        captured.reset();
        ASSERT_TRUE(underWay.waitBegun());
        std::thread stopper([&] { worker.shutdown(); });
        ASSERT_EQ(taken.get_future().wait_for(kPatience), std::future_status::ready);
        underWay.release.set_value();
        stopper.join();
        EXPECT_TRUE(watch.expired()) << "the abandoned job's captures were kept";
    }  // the destructor after shutdown(): nothing more
    EXPECT_FALSE(ran);
}

TEST(SerialWorkerTest, PostAfterShutdownIsAbandonedOnTheCallersThread) {
    g::SerialWorker worker;
    worker.shutdown();
    bool ran = false;
    std::thread::id handlerThread;
    worker.post([&] { ran = true; }, [&] { handlerThread = std::this_thread::get_id(); });
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    worker.drain();
    EXPECT_FALSE(ran);
}

TEST(SerialWorkerTest, DestructionIsShutdown) {
    std::promise<void> handled;
    std::atomic<bool> ran{false};
    Blocker underWay;
    auto worker = std::make_unique<g::SerialWorker>();
    worker->post(underWay.job());
    worker->post([&] { ran = true; }, [&] { handled.set_value(); });
    ASSERT_TRUE(underWay.waitBegun());
    std::atomic<bool> endedBeforeReturn{false};
    std::thread destroyer([&] {
        worker.reset();
        endedBeforeReturn = underWay.ended.load();
    });
    EXPECT_EQ(handled.get_future().wait_for(kPatience), std::future_status::ready);
    underWay.release.set_value();
    destroyer.join();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(endedBeforeReturn);
}

// What is left of a lost camera is let go of on a thread of its own, sooner or later: a job
// posted there runs, off the caller's thread, in order.
TEST(ReleaseUnwaitedTest, RunsEachJobLaterOnAThreadOfItsOwnInOrder) {
    std::mutex mutex;
    std::vector<int> order;
    std::promise<std::thread::id> lastRan;
    for (int i = 0; i < 3; ++i) {
        g::releaseUnwaited([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            if (i == 2)
                lastRan.set_value(std::this_thread::get_id());
        });
    }
    auto ran = lastRan.get_future();
    ASSERT_EQ(ran.wait_for(kPatience), std::future_status::ready) << "a job never ran";
    EXPECT_NE(ran.get(), std::this_thread::get_id());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// The session's camera calls through a worker of the test's: the results a caller gets.
struct CallCase {
    const char* name;
    bool lostBefore;      // the camera found lost before the call
    bool workerShutDown;  // the session's worker already shut down: the job is abandoned
    int opResult;
    int expected;
    uint32_t expectedValue;  // out, which the test sets to 1 first
};

void PrintTo(const CallCase& c, std::ostream* out) {
    *out << c.name;
}

class ControlCallTest : public testing::TestWithParam<CallCase> {};

TEST_P(ControlCallTest, Answers) {
    const CallCase& c = GetParam();
    auto loss = std::make_shared<g::Loss>();
    auto worker = std::make_shared<g::SerialWorker>();
    g::ControlCalls calls(nullptr, loss, worker);
    if (c.lostBefore)
        loss->mark();
    if (c.workerShutDown)
        worker->shutdown();
    std::atomic<bool> ran{false};
    uint32_t value = 1;
    const int result = calls.call(value, [&ran, r = c.opResult](ArvCamera*, uint32_t& out) {
        ran = true;
        out = 42;
        return r;
    });
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(value, c.expectedValue);
    EXPECT_EQ(ran.load(), !c.lostBefore && !c.workerShutDown);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ControlCallTest,
    testing::Values(CallCase{"Answered", false, false, MV_OK, MV_OK, 42},
                    CallCase{"RefusedStillHandsOverWhatTheOpRead", false, false, g::kErrRange,
                             g::kErrRange, 42},
                    CallCase{"LostBeforeNeverAsks", true, false, MV_OK, g::kErrCamera, 1},
                    CallCase{"AbandonedAnswersNoAnswer", false, true, MV_OK, g::kErrCamera, 1}),
    [](const testing::TestParamInfo<CallCase>& row) { return std::string(row.param.name); });

TEST(ControlCallLossTest, CutsAWaitingCallShortWhileItsJobStillWaits) {
    auto loss = std::make_shared<g::Loss>();
    g::ControlCalls calls(nullptr, loss);
    std::promise<void> begun;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto jobEnded = std::make_shared<std::atomic<bool>>(false);
    int result = MV_OK;
    uint32_t value = 1;
    std::thread caller([&] {
        result = calls.call(value, [&begun, released, jobEnded](ArvCamera*, uint32_t& out) {
            begun.set_value();
            released.wait();  // a camera that stopped answering mid-call
            out = 42;
            *jobEnded = true;
            return MV_OK;
        });
    });
    ASSERT_EQ(begun.get_future().wait_for(kPatience), std::future_status::ready);
    loss->mark();
    caller.join();  // returns while the job still waits
    EXPECT_FALSE(*jobEnded);
    EXPECT_EQ(result, g::kErrCamera);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(calls.call(value, [](ArvCamera*, uint32_t&) { return MV_OK; }), g::kErrCamera);
    release.set_value();
    calls.takeWorker().reset();  // the job ends; its late answer goes nowhere
    EXPECT_TRUE(*jobEnded);
    EXPECT_EQ(value, 1u);
}

}  // namespace
