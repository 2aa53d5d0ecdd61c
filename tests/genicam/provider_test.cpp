// The GenICam provider on its own against the GigE Vision camera emulator (run through
// with_fake_camera.sh): listing, exclusive opening, features, the stream and its stop rules.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeCamera.h"
#include "Provider.h"
#include "genicam/AravisHelpers.h"
#include "genicam/GenICamMapping.h"
#include "genicam/Gvcp.h"
#include "tests/support/Arrivals.h"

namespace g = mvsim::genicam;
using g::Error;
using g::Ref;
using mvsim::Device;
using mvsim::Session;
using namespace std::chrono_literals;

namespace {

std::string text(const unsigned char* field, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(field),
                       strnlen(reinterpret_cast<const char*>(field), size));
}

struct Frame {
    uint32_t width, height, pixelType, length;
    bool pattern;
};

// Collects what the stream hands over; hook runs inside the sink, on the stream thread.
class Frames {
public:
    mvsim::FrameSink sink() {
        return [this](unsigned char* data, MvFrameOutInfo* info) {
            m_frames.add({info->nWidth, info->nHeight, info->enPixelType, info->nFrameLen,
                          fakecam::matchesPattern(data, info->nWidth, info->nHeight)});
            if (hook)
                hook();
        };
    }
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = 20s) {
        return m_frames.waitFor(n, timeout);
    }
    std::vector<Frame> all() const { return m_frames.all(); }
    std::size_t count() const { return m_frames.count(); }
    // From here on every frame is one too many.
    void markStopped() { m_frames.setClosed(true); }
    std::size_t afterStop() const { return m_frames.whileClosed(); }

    std::function<void()> hook;

private:
    lxtest::Arrivals<Frame> m_frames;
};

class EmulatorTest : public testing::Test {
protected:
    void SetUp() override {
        if (fakecam::serial().empty())
            GTEST_SKIP() << "needs the emulator: run through with_fake_camera.sh";
        if ((fakecam::lostRatio() > 0) != lossy())
            GTEST_SKIP() << "for an emulator that " << (lossy() ? "loses" : "keeps") << " packets";
        m_provider = mvsim::makeGenICamProvider("127.0.0.1");
        ASSERT_NE(m_provider, nullptr);
    }

    std::shared_ptr<Device> emulator() {
        for (const auto& device : m_provider->enumerate(MV_GIGE_DEVICE)) {
            const MvGigEInfo& gige = device->info().SpecialInfo.stGigEInfo;
            if (text(gige.chSerialNumber, 16) == fakecam::serial())
                return device;
        }
        return nullptr;
    }

    std::unique_ptr<Session> open() {
        std::unique_ptr<Session> session;
        const auto device = emulator();
        if (device) {
            EXPECT_EQ(device->open(session), MV_OK);
        }
        return session;
    }

    // The emulator keeps its features between sessions; the pattern holds at these values.
    static void freeRunAtDefaults(Session& session) {
        ASSERT_EQ(session.setEnum("TriggerMode", 0), MV_OK);
        ASSERT_EQ(session.setExposure(10000), MV_OK);
        ASSERT_EQ(session.setGain(0), MV_OK);
    }

    virtual bool lossy() const { return false; }

    std::unique_ptr<mvsim::Provider> m_provider;
};

class LossyLinkTest : public EmulatorTest {
protected:
    bool lossy() const override { return true; }
};

TEST_F(EmulatorTest, ListsTheEmulatorAtTheListedAddressOnly) {
    const auto devices = m_provider->enumerate(MV_GIGE_DEVICE | MV_USB_DEVICE);
    ASSERT_EQ(devices.size(), 1u);
    const MvDeviceInfo& info = devices[0]->info();
    EXPECT_EQ(info.nTLayerType, MV_GIGE_DEVICE);
    EXPECT_EQ(text(info.SpecialInfo.stGigEInfo.chModelName, 32), fakecam::kModel);
    EXPECT_EQ(text(info.SpecialInfo.stGigEInfo.chSerialNumber, 16), fakecam::serial());
    EXPECT_EQ(info.SpecialInfo.stGigEInfo.nCurrentIp, 0x7F000001u);
    EXPECT_EQ(info.SpecialInfo.stGigEInfo.nNetExport, 0x7F000001u);

    EXPECT_TRUE(m_provider->enumerate(MV_USB_DEVICE).empty()) << "listed addresses are GigE only";
    // 127.0.0.2 is loopback too, but nobody answers there.
    const auto two = mvsim::makeGenICamProvider("127.0.0.2,127.0.0.1")->enumerate(MV_GIGE_DEVICE);
    EXPECT_EQ(two.size(), 1u);
}

TEST_F(EmulatorTest, OpensExclusivelyAndReleasesOnDestruction) {
    auto first = open();
    ASSERT_NE(first, nullptr);
    std::unique_ptr<Session> second;
    EXPECT_EQ(emulator()->open(second), g::kErrAccess);
    EXPECT_EQ(second, nullptr);
    first.reset();
    EXPECT_NE(open(), nullptr) << "control was not given back";
}

TEST_F(EmulatorTest, ReadsGeometryAndRangesAndSetsWithinTheBounds) {
    auto session = open();
    ASSERT_NE(session, nullptr);
    uint32_t value = 0;
    ASSERT_EQ(session->width(value), MV_OK);
    EXPECT_EQ(value, fakecam::kWidth);
    ASSERT_EQ(session->height(value), MV_OK);
    EXPECT_EQ(value, fakecam::kHeight);
    ASSERT_EQ(session->pixelType(value), MV_OK);
    EXPECT_EQ(value, MV_PIXEL_MONO8);

    MvFloatValue range{};
    ASSERT_EQ(session->exposureRange(range), MV_OK);
    EXPECT_EQ(range.fMin, fakecam::kExposureMin);
    EXPECT_EQ(range.fMax, fakecam::kExposureMax);
    EXPECT_EQ(session->setExposure(fakecam::kExposureMin), MV_OK);
    EXPECT_EQ(session->setExposure(5000), MV_OK);
    ASSERT_EQ(session->exposureRange(range), MV_OK);
    EXPECT_EQ(range.fCurValue, 5000);
    EXPECT_EQ(session->setExposure(fakecam::kExposureMax * 2), g::kErrRange);
    EXPECT_EQ(session->setExposure(5), g::kErrRange);
    ASSERT_EQ(session->exposureRange(range), MV_OK);
    EXPECT_EQ(range.fCurValue, 5000) << "a refused value reached the camera";

    ASSERT_EQ(session->gainRange(range), MV_OK);
    EXPECT_EQ(range.fMin, fakecam::kGainMin);
    EXPECT_EQ(range.fMax, fakecam::kGainMax);
    EXPECT_EQ(session->setGain(3), MV_OK);
    ASSERT_EQ(session->gainRange(range), MV_OK);
    EXPECT_EQ(range.fCurValue, 3);
    EXPECT_EQ(session->setGain(11), g::kErrRange);

    freeRunAtDefaults(*session);
}

TEST_F(EmulatorTest, RefusesWhatTheCameraOrTheMappingLacks) {
    auto session = open();
    ASSERT_NE(session, nullptr);
    // The emulator has neither automatic exposure nor white balance.
    EXPECT_EQ(session->setExposureAuto(0), g::kErrFeature);
    EXPECT_EQ(session->setBalanceWhiteAuto(0), g::kErrFeature);
    EXPECT_EQ(session->setBalanceRatio(Session::Channel::Red, 1024), g::kErrFeature);
    EXPECT_EQ(session->setExposureAuto(9), g::kErrParameter);
    EXPECT_EQ(session->setEnum("TriggerSource", 3), g::kErrParameter);
    EXPECT_EQ(session->setEnum("ExposureMode", 0), g::kErrFeature);
    EXPECT_EQ(session->command("AcquisitionStart"), g::kErrFeature);
    EXPECT_EQ(session->setEnum("TriggerSource", 0), MV_OK);
    EXPECT_EQ(session->setEnum("TriggerMode", 1), MV_OK);
    EXPECT_EQ(session->setEnum("TriggerMode", 0), MV_OK);
}

TEST_F(EmulatorTest, FreeRunDeliversCompleteFramesWithTheEmulatorsPattern) {
    auto session = open();
    ASSERT_NE(session, nullptr);
    freeRunAtDefaults(*session);
    Frames frames;
    ASSERT_EQ(session->startStream(frames.sink()), MV_OK);
    EXPECT_EQ(session->startStream(frames.sink()), g::kErrState);
    EXPECT_TRUE(frames.waitFor(5));
    ASSERT_EQ(session->stopStream(), MV_OK);
    frames.markStopped();
    EXPECT_EQ(session->stopStream(), g::kErrState);
    for (const Frame& f : frames.all()) {
        EXPECT_EQ(f.width, fakecam::kWidth);
        EXPECT_EQ(f.height, fakecam::kHeight);
        EXPECT_EQ(f.pixelType, MV_PIXEL_MONO8);
        EXPECT_EQ(f.length, fakecam::kWidth * fakecam::kHeight);
        EXPECT_TRUE(f.pattern);
    }
    // The stop has let go of the stream and joined its thread: no frame can come any more.
    EXPECT_TRUE(session->idle());
    EXPECT_EQ(frames.afterStop(), 0u);
    EXPECT_EQ(session->incompleteFrames(), 0u);
}

TEST_F(EmulatorTest, SoftwareTriggerGivesOneFramePerTrigger) {
    auto session = open();
    ASSERT_NE(session, nullptr);
    freeRunAtDefaults(*session);
    ASSERT_EQ(session->setEnum("TriggerSource", 7), MV_OK);
    ASSERT_EQ(session->setEnum("TriggerMode", 1), MV_OK);
    Frames frames;
    ASSERT_EQ(session->startStream(frames.sink()), MV_OK);
    EXPECT_FALSE(session->idle()) << "a GenICam stream's triggers are not seen: never idle";
    // The camera numbers every frame it makes, and the stream counts the numbers that never
    // arrived: once a fourth trigger's frame is in, every frame the camera made since the
    // start is accounted for, so no sleep is needed to see that none came unasked.
    for (std::size_t i = 1; i <= 4; ++i) {
        ASSERT_EQ(session->command("TriggerSoftware"), MV_OK);
        ASSERT_TRUE(frames.waitFor(i));
    }
    EXPECT_EQ(frames.count(), 4u) << "frames without a trigger, or more than one a trigger";
    MvSimStreamStats stats{};
    session->streamStats(stats);
    EXPECT_EQ(stats.framesCompleted, 4u);
    EXPECT_EQ(stats.framesIncomplete + stats.frameGaps, 0u) << "frames made that never came";
    EXPECT_EQ(session->stopStream(), MV_OK);
    EXPECT_EQ(session->setEnum("TriggerMode", 0), MV_OK);
}

// Catches a stop that waits for the stream thread while running on it (a hang), and frames
// that still arrive after the stop from inside the sink.
TEST_F(EmulatorTest, StopFromInsideTheSinkEndsDeliveryAndAllowsARestart) {
    auto session = open();
    ASSERT_NE(session, nullptr);
    freeRunAtDefaults(*session);
    Frames frames;
    std::atomic<int> stopResult{1};
    frames.hook = [&] {
        if (stopResult == 1) {
            stopResult = session->stopStream();
            frames.markStopped();
        }
    };
    ASSERT_EQ(session->startStream(frames.sink()), MV_OK);
    ASSERT_TRUE(frames.waitFor(1));
    for (int i = 0; i < 400 && stopResult == 1; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stopResult, MV_OK);
    // Stopped inside the sink, the stream is let go of once the sink returned: then no frame
    // can come any more.
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!session->idle() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(session->idle()) << "the stream stopped inside its sink was never let go of";
    EXPECT_EQ(frames.afterStop(), 0u);
    EXPECT_EQ(frames.count(), 1u);

    // The emulator looks at its acquisition register only between frames (every 100 ms while
    // it does not stream): started again before it saw the stop, it would go on streaming to
    // the old stream's port. Pacing the emulator, not waiting for frames that must not come.
    std::this_thread::sleep_for(300ms);
    Frames again;
    ASSERT_EQ(session->startStream(again.sink()), MV_OK);
    EXPECT_TRUE(again.waitFor(2));
    EXPECT_EQ(session->stopStream(), MV_OK);
}

// A stop from the host's thread while the sink is busy with a frame: the stop waits for the
// sink to return, and what the sink holds (here a text it was made with, kept on the heap by
// the sink's function object) stays until then. Catches a sink freed before the stream thread
// has ended (AddressSanitizer and ThreadSanitizer tell; the text read then may also differ).
TEST_F(EmulatorTest, StopFromAnotherThreadWaitsForTheSinkAndKeepsItUntilItReturns) {
    auto session = open();
    ASSERT_NE(session, nullptr);
    freeRunAtDefaults(*session);
    const std::string made = "a text the sink was made with, long enough for the heap";
    std::promise<void> inside;
    std::atomic<bool> once{false}, stopping{false}, returned{false};
    std::string seen;
    ASSERT_EQ(session->startStream([&, made](unsigned char*, MvFrameOutInfo*) {
        if (once.exchange(true))
            return;
        inside.set_value();
        while (!stopping) std::this_thread::yield();
        // The stop is under way on the host's thread; it must not get past this sink.
        std::this_thread::sleep_for(200ms);
        seen = made;
        returned = true;
    }),
              MV_OK);
    ASSERT_EQ(inside.get_future().wait_for(20s), std::future_status::ready);
    stopping = true;
    EXPECT_EQ(session->stopStream(), MV_OK);
    EXPECT_TRUE(returned) << "the stop returned while the sink was still running";
    EXPECT_EQ(seen, made);
}

// Catches a session that frees what the stream thread still uses when it ends inside the sink
// (a crash under ASan), and a camera whose control is not given back afterwards.
TEST_F(EmulatorTest, DestructionInsideTheSinkReleasesTheCamera) {
    std::unique_ptr<Session> session = open();
    ASSERT_NE(session, nullptr);
    freeRunAtDefaults(*session);
    Frames frames;
    std::atomic<bool> destroyed{false};
    frames.hook = [&] {
        if (!destroyed) {
            session.reset();
            frames.markStopped();
            destroyed = true;
        }
    };
    ASSERT_EQ(session->startStream(frames.sink()), MV_OK);
    ASSERT_TRUE(frames.waitFor(1));
    for (int i = 0; i < 200 && !destroyed; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(destroyed);
    EXPECT_NE(open(), nullptr) << "the camera stayed held";
    EXPECT_EQ(frames.afterStop(), 0u);
}

// A sink that stays away for many frame periods makes the camera's frames go missing: their
// ids never arrive. Read inside the sink, the counts up to each delivered frame must account
// for every id between two delivered frames, as a frame gone missing or one incomplete.
TEST_F(EmulatorTest, FrameIdsThatNeverArriveAreCountedAsGaps) {
    auto session = open();
    ASSERT_NE(session, nullptr);
    freeRunAtDefaults(*session);
    struct Seen {
        uint32_t id;
        MvSimStreamStats stats;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Seen> seen;
    std::size_t gapAt = SIZE_MAX;  // the first frame with a gap counted before it
    ASSERT_EQ(session->startStream([&](unsigned char*, MvFrameOutInfo* info) {
        Seen s{info->nFrameNum, {}};
        session->streamStats(s.stats);
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(s);
            if (s.stats.frameGaps > 0 && gapAt == SIZE_MAX)
                gapAt = seen.size() - 1;
        }
        arrived.notify_all();
        // Until frames have gone missing, the sink holds on to each for a while; the stream's
        // buffers hold a few frames, after which whole frames are lost.
        if (s.stats.frameGaps == 0)
            std::this_thread::sleep_for(500ms);
    }),
              MV_OK);
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(arrived.wait_for(lock, 60s, [&] {
            return gapAt != SIZE_MAX && seen.size() >= gapAt + 3;
        })) << "no frame went missing within 60 s";
    }
    ASSERT_EQ(session->stopStream(), MV_OK);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_NE(gapAt, SIZE_MAX);
    // Only between frames with no incomplete one in between is the count exact: Aravis may
    // finish an incomplete frame after later ones, and its id then stands out of order.
    uint64_t skipped = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const Seen& a = seen[i - 1];
        const Seen& b = seen[i];
        EXPECT_EQ(b.stats.framesCompleted - a.stats.framesCompleted, 1u) << "frame " << i;
        if (b.id <= a.id)
            continue;  // the 16-bit block id wrapped: what went missing there is not told
        const uint64_t between = b.id - a.id - 1u;
        const uint64_t gaps = b.stats.frameGaps - a.stats.frameGaps;
        const uint64_t incomplete = b.stats.framesIncomplete - a.stats.framesIncomplete;
        skipped += between;
        if (incomplete == 0)
            EXPECT_EQ(gaps, between) << "between ids " << a.id << " and " << b.id;
        else
            EXPECT_GE(gaps + incomplete, between) << "between ids " << a.id << " and " << b.id;
    }
    EXPECT_GT(skipped, 0u);
    if (HasFailure()) {
        for (const Seen& x : seen)
            std::printf("id %u: gaps %llu, incomplete %llu\n", x.id,
                        static_cast<unsigned long long>(x.stats.frameGaps),
                        static_cast<unsigned long long>(x.stats.framesIncomplete));
    }
}

// Run with an emulator that drops packets and resends none: nearly every buffer arrives
// incomplete. Catches incomplete buffers handed to the sink, and incomplete ones not counted.
// Catches an open that does not wait for the release of a camera destroyed inside its sink:
// the open comes at once after the destruction, with no pause that would hide it.
TEST_F(EmulatorTest, OpenRightAfterADestructionInsideTheSinkWaitsForTheRelease) {
    std::unique_ptr<Session> session = open();
    ASSERT_NE(session, nullptr);
    freeRunAtDefaults(*session);
    Frames frames;
    std::promise<void> destroyed;
    std::atomic<bool> started{false}, once{false};
    frames.hook = [&] {
        if (started && !once.exchange(true)) {
            session.reset();
            frames.markStopped();
            destroyed.set_value();
        }
    };
    ASSERT_EQ(session->startStream(frames.sink()), MV_OK);
    started = true;
    ASSERT_EQ(destroyed.get_future().wait_for(10s), std::future_status::ready);
    std::unique_ptr<Session> again;
    const auto device = emulator();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->open(again), MV_OK) << "opened before the camera was given back";
}

// A controller that went away without stopping its acquisition (killed, say, which the test
// stands in for by leaving control without a stop): the emulator keeps acquiring, and once a
// new controller holds control it streams on to the destination it had, so the new session's
// stream would get nothing. The open must stop that acquisition before the session configures
// anything. The pause before the start gives the emulator time to resume the old acquisition,
// as a host that configures the camera first would.
TEST_F(EmulatorTest, OpenStopsAnAcquisitionAControllerLeftRunning) {
    ASSERT_NE(emulator(), nullptr);
    const uint32_t address = 0x7F000001;  // the emulator's, 127.0.0.1
    {
        uint32_t local = 0;
        ASSERT_TRUE(g::localAddressFor(address, local));
        Error error;
        auto device = Ref<ArvDevice>::adopt(arv_gv_device_new(
            g::inetAddress(local).get(), g::inetAddress(address).get(), error.out()));
        ASSERT_TRUE(device.get());
        auto camera = Ref<ArvCamera>::adopt(arv_camera_new_with_device(device.get(), error.out()));
        ASSERT_TRUE(camera.get());
        arv_camera_start_acquisition(camera.get(), error.out());
        ASSERT_FALSE(error) << error.get()->message;
    }  // control given back, the acquisition left running
    uint32_t acquiring = 0;
    ASSERT_TRUE(g::readRegister(address, fakecam::kAcquisitionRegister, acquiring));
    ASSERT_EQ(acquiring, 1u) << "the fixture did not leave the camera acquiring";

    auto session = open();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(g::readRegister(address, fakecam::kAcquisitionRegister, acquiring));
    EXPECT_EQ(acquiring, 0u) << "the open left the old acquisition running";
    freeRunAtDefaults(*session);
    std::this_thread::sleep_for(300ms);
    Frames frames;
    ASSERT_EQ(session->startStream(frames.sink()), MV_OK);
    EXPECT_TRUE(frames.waitFor(3)) << "no frames after taking the camera over";
    EXPECT_EQ(session->stopStream(), MV_OK);
}

TEST_F(LossyLinkTest, IncompleteBuffersAreCountedNotDelivered) {
    auto session = open();
    ASSERT_NE(session, nullptr);
    freeRunAtDefaults(*session);
    Frames frames;
    ASSERT_EQ(session->startStream(frames.sink()), MV_OK);
    for (int i = 0; i < 400 && session->incompleteFrames() < 5; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(session->stopStream(), MV_OK);
    EXPECT_GE(session->incompleteFrames(), 5u);
    for (const Frame& f : frames.all()) {
        EXPECT_EQ(f.length, fakecam::kWidth * fakecam::kHeight);
        EXPECT_TRUE(f.pattern);
    }
}

}  // namespace
