// The frame copy both tools' callbacks make, and the stop signals both tools install.

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "contract/CameraSettings.h"
#include "host/CameraFrame.h"
#include "host/StopSignals.h"
#include "tests/support/FakeCameraObject.h"

namespace {

TEST(CopyFrame, CopiesTheAnnouncedBytesAndRefusesWhatNoFrameCanBe) {
    std::vector<unsigned char> pixels(6 * 2 * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i + 1);
    struct Case {
        const char* name;
        std::int32_t width, height, bits;
        PixelFormat format;
        bool withData;
        std::uint64_t copyable;
    };
    const std::vector<Case> cases = {
        {"GRAY16 6 x 2", 6, 2, 16, GRAY16, true, 24},
        {"GRAY8, a byte less per row", 6, 2, 8, GRAY8, true, 12},
        {"no pixels", 6, 2, 8, GRAY8, false, 0},
        {"no width", 0, 2, 8, GRAY8, true, 0},
        {"no bits", 6, 2, 0, GRAY8, true, 0},
        {"exactly 1 GiB", 32768, 32768, 8, GRAY8, true, std::uint64_t{1} << 30},
        {"a row over 1 GiB", 32769, 32768, 8, GRAY8, true, 0},
        {"far beyond 1 GiB", 65536, 65536, 48, RGB48, true, 0},
    };
    for (const Case& c : cases) {
        CameraSettings settings;
        lxtest::FakeCameraObject camera(&settings);
        camera.m_nWidth = c.width;
        camera.m_nHeight = c.height;
        camera.m_nBitsPerPixel = c.bits;
        camera.m_ePixelFormat = c.format;
        camera.m_pImageData = c.withData ? pixels.data() : nullptr;
        EXPECT_EQ(lxcam::copyableBytes(camera), c.copyable) << c.name;
        if (c.copyable > pixels.size())
            continue;  // the limit's own row: nothing that large to copy from
        lxcam::FrameCopy copy;
        copy.bytes.assign(100, 0xEE);  // an earlier, larger frame's storage
        EXPECT_EQ(lxcam::copyFrame(camera, copy), c.copyable != 0) << c.name;
        EXPECT_EQ(copy.format.width, c.width) << c.name;
        EXPECT_EQ(copy.format.height, c.height) << c.name;
        EXPECT_EQ(copy.format.bitsPerPixel, c.bits) << c.name;
        EXPECT_EQ(copy.format.pixelFormat, c.format) << c.name;
        EXPECT_EQ(copy.bytes,
                  std::vector<unsigned char>(pixels.begin(), pixels.begin() + long(c.copyable)))
            << c.name;
    }
}

std::atomic<int> g_notified{0};

void recordNotice(int signal) {
    g_notified = signal;
}

// Waits (at most half a minute) until a stop signal has been taken in.
bool awaitStopSignal() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lxcam::stopSignal() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return lxcam::stopSignal() != 0;
}

// Each test runs in a process of its own (gtest_discover_tests), so one signal each. The
// signal is sent to the process, as kill and a terminal send it.
TEST(StopSignals, TheFirstSignalIsRecordedAndNotifiedThenTheDefaultIsBack) {
    lxcam::installStopSignals(recordNotice);
    EXPECT_EQ(lxcam::stopSignal(), 0);
    kill(getpid(), SIGTERM);
    ASSERT_TRUE(awaitStopSignal());
    EXPECT_EQ(lxcam::stopSignal(), SIGTERM);
    EXPECT_EQ(g_notified, SIGTERM);
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "a second SIGTERM ends the process at once";
    sigaction(SIGINT, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL) << "the others still wait for their first";
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
}

// A second stop signal, of any of the three, ends the process by that signal at once.
TEST(StopSignalsDeathTest, ASecondSignalEndsTheProcess) {
    EXPECT_EXIT(
        {
            lxcam::installStopSignals();
            kill(getpid(), SIGINT);
            awaitStopSignal();
            kill(getpid(), SIGHUP);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

bool blockedHere(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Held, the signals wait in the process, blocked by the holding thread and the threads it starts
// afterwards, until stopSignal() takes the first; then any of the three ends the process.
TEST(StopSignals, HeldOnesWaitForThePollThenTheDefaultIsBackForAll) {
    lxcam::installStopSignals(recordNotice);
    lxcam::holdStopSignals();
    bool blockedThere = false;
    std::thread([&] { blockedThere = blockedHere(SIGTERM); }).join();
    EXPECT_TRUE(blockedThere) << "a thread started afterwards leaves them to the poll";
    kill(getpid(), SIGTERM);
    EXPECT_EQ(g_notified, 0) << "nothing runs before the poll";
    ASSERT_TRUE(awaitStopSignal());
    EXPECT_EQ(lxcam::stopSignal(), SIGTERM);
    EXPECT_EQ(g_notified, SIGTERM);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
        EXPECT_FALSE(blockedHere(signal)) << signal;
    }
}

TEST(StopSignalsDeathTest, ASecondHeldSignalEndsTheProcess) {
    EXPECT_EXIT(
        {
            lxcam::installStopSignals();
            lxcam::holdStopSignals();
            kill(getpid(), SIGINT);
            awaitStopSignal();
            kill(getpid(), SIGHUP);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

TEST(StopSignals, ExitCodesAreThoseShellsReport) {
    EXPECT_EQ(lxcam::signalExitCode(SIGINT), 130);
    EXPECT_EQ(lxcam::signalExitCode(SIGTERM), 143);
    EXPECT_EQ(lxcam::signalExitCode(SIGHUP), 129);
}

}  // namespace
