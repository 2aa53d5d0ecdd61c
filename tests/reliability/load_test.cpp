// Closing and deleting under load: camera objects on several cameras, each on its own host
// thread, open, grab at full rate, then stop and close, close while grabbing, or are deleted
// while grabbing, while the stand-in overwrites every buffer as soon as its callback returned.
// Two threads share each camera, so openings are also refused for exclusive access, and the
// threads now and then have the SDK refuse one call.
//
//   LXCAM_LOAD_CYCLES      cycles in all (the soak command sets it high)
//   LXCAM_LOAD_THREADS     host threads, spread over the cameras
//   LXCAM_LOAD_FAULT_EVERY about one cycle in this many scripts a refusal (0: none)

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "contract/CameraSettings.h"
#include "contract/ICameraCallback.h"
#include "hik/CCameraHik.h"
#include "tests/support/Sim.h"

namespace lxtest {
namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    return std::strtoull(text, nullptr, 10);
}

// The host of one thread: the one camera object that may announce frames right now, and what
// went wrong inside its notifications.
class LoadHost : public ICameraCallback {
public:
    void expect(const ICameraObject* camera) {
        m_frames.store(0);
        m_camera.store(camera, std::memory_order_release);
    }
    void closed() { m_camera.store(nullptr, std::memory_order_release); }

    void OnImageReady(ICameraObject* camera) override {
        if (camera != m_camera.load(std::memory_order_acquire)) {
            ++late;
            return;
        }
        // The buffer is lent until this returns. The stand-in stamps pixels 0..31 of row 0 all
        // black or all white and poisons the buffer only after the callback, so any other byte
        // means the buffer was reused or poisoned while the host still held it.
        const int bytesPerPixel = std::max(1, camera->m_nBitsPerPixel / 8);
        const int stamped = std::min(32, camera->m_nWidth);
        const unsigned char* data = camera->m_pImageData;
        for (int i = 0; i < stamped * bytesPerPixel; ++i) {
            if (data[i] != 0x00 && data[i] != 0xFF) {
                ++torn;
                break;
            }
        }
        const std::uint64_t n = m_frames.load(std::memory_order_relaxed) + 1;
        if (static_cast<std::uint64_t>(camera->m_nFrameCount) != n)
            ++miscounted;
        // Now and then the host takes its time, as a real one does: a frame that is still being
        // announced when stop, close or delete returns then shows.
        if (n % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        m_frames.store(n, std::memory_order_release);
    }

    // False when fewer than n frames arrived in time.
    bool waitFrames(std::uint64_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_frames.load(std::memory_order_acquire) < n) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }
    std::uint64_t frames() const { return m_frames.load(); }

    std::atomic<std::uint64_t> late{0}, torn{0}, miscounted{0};

private:
    std::atomic<const ICameraObject*> m_camera{nullptr};
    std::atomic<std::uint64_t> m_frames{0};
};

struct Totals {
    std::atomic<std::uint64_t> cycles{0}, deletes{0}, closesWhileGrabbing{0}, refusedOpens{0},
        refusedStarts{0}, faults{0}, frames{0}, stalls{0}, stuck{0}, late{0}, torn{0},
        miscounted{0};
};

// The module's lines arrive from every thread: count them, and every line but the frame line
// must name the operation that wrote it.
std::atomic<std::uint64_t> g_frameLines{0}, g_otherLines{0}, g_strayLines{0};
void countLine(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.startsWith(QLatin1String("Hikvision Camera image get:")))
        ++g_frameLines;
    else if (text.contains(QLatin1String("CCameraHik::")))
        ++g_otherLines;
    else
        ++g_strayLines;
}

// Calls the adapter makes in a cycle whose refusal it must survive. A refused destroy is left
// out: the SDK would keep that handle (the fault matrix covers it).
const char* const kFaultable[] = {"MV_CC_EnumDevices",    "MV_CC_CreateHandle",
                                  "MV_CC_OpenDevice",     "MV_CC_RegisterImageCallBack",
                                  "MV_CC_GetWidth",       "MV_CC_GetHeight",
                                  "MV_CC_GetPixelFormat", "MV_CC_SetEnumValue",
                                  "MV_CC_StartGrabbing",  "MV_CC_StopGrabbing"};

struct Plan {
    std::uint64_t cycles;
    std::uint64_t faultEvery;
};

using Clock = std::chrono::steady_clock;

// When a camera was last opened by any of its threads. One thread may lose the race for its
// camera many times in a row; the camera as a whole must keep being opened.
struct CameraUse {
    std::atomic<Clock::rep> lastOpened{Clock::now().time_since_epoch().count()};
    bool idleFor(std::chrono::seconds limit) const {
        return Clock::now() - Clock::time_point(Clock::duration(lastOpened.load())) > limit;
    }
    void opened() { lastOpened.store(Clock::now().time_since_epoch().count()); }
};

void runHost(int index, const QString& key, CameraUse& use, const Plan& plan, Totals& totals) {
    CameraSettings settings;
    settings.strCameraKey = key;
    LoadHost host;
    std::mt19937 random(static_cast<std::uint32_t>(index) * 7919u + 1u);
    std::unique_ptr<CCameraHik> camera;

    while (totals.cycles.load() < plan.cycles) {
        // A camera held by a handle nobody owns any more stays refused for good.
        if (use.idleFor(std::chrono::seconds(30))) {
            ++totals.stuck;
            break;
        }
        if (!camera)
            camera = std::make_unique<CCameraHik>(&settings, &host);
        if (plan.faultEvery && random() % plan.faultEvery == 0) {
            MvSim_ScriptResult(kFaultable[random() % std::size(kFaultable)], 1, MVSIM_E_SCRIPTED);
            ++totals.faults;
        }
        host.expect(camera.get());
        if (camera->IOpenCamera() != 1) {
            host.closed();
            ++totals.refusedOpens;
            // Mostly the other thread of this camera holds it; let it get on.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
            continue;
        }
        use.opened();
        camera->m_eGrabMode = random() % 2 ? GrabModeFreeRun : GrabModeFreeRun2;
        if (camera->IStartCamera() == 1) {
            if (!host.waitFrames(1 + random() % 3))
                ++totals.stalls;
        } else {
            ++totals.refusedStarts;
        }
        switch (random() % 3) {
            case 0:
                camera->IStopCamera();
                if (!camera->m_bGrabbing)
                    host.closed();  // no frame may follow a stop that succeeded
                camera->ICloseCamera();
                break;
            case 1:
                camera->ICloseCamera();
                ++totals.closesWhileGrabbing;
                break;
            default:
                camera.reset();  // deleted while grabbing, as Camera_Delete would
                ++totals.deletes;
                break;
        }
        host.closed();
        totals.frames += host.frames();
        ++totals.cycles;
    }
    camera.reset();
    totals.late += host.late;
    totals.torn += host.torn;
    totals.miscounted += host.miscounted;
}

TEST(CloseUnderLoad, NoFrameAfterCloseNoHandleLeft) {
    const Plan plan{envNumber("LXCAM_LOAD_CYCLES", 2000), envNumber("LXCAM_LOAD_FAULT_EVERY", 32)};
    const int threads =
        static_cast<int>(std::max<std::uint64_t>(envNumber("LXCAM_LOAD_THREADS", 8), 1));

    MvSim_Reset();
    setDevices({simDevice("Load", "CAM1", MVSIM_TRANSPORT_GIGE, 64, 48, MV_PIXEL_MONO8),
                simDevice("Load", "CAM2", MVSIM_TRANSPORT_USB, 32, 24, MV_PIXEL_RGB8_PACKED),
                simDevice("Load", "CAM3", MVSIM_TRANSPORT_GIGE, 16, 16, MV_PIXEL_RGBA8_PACKED),
                simDevice("Load", "CAM4", MVSIM_TRANSPORT_USB, 8, 8, MV_PIXEL_RGB16_PACKED)});
    MvSim_SetJournalEnabled(0);
    MvSim_SetPoison(1);
    const QtMessageHandler previous = qInstallMessageHandler(countLine);

    Totals totals;
    CameraUse uses[4];
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> hosts;
    for (int i = 0; i < threads; ++i) {
        const QString key = QStringLiteral("Load CAM%1").arg(i % 4 + 1);
        hosts.emplace_back(runHost, i, key, std::ref(uses[i % 4]), std::cref(plan),
                           std::ref(totals));
    }
    for (std::thread& t : hosts) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    MvSim_ClearScripts();
    const MvSimCounters after = counters();
    qInstallMessageHandler(previous);

    // One line the soak command reads.
    std::cout << "load: cycles=" << totals.cycles << " threads=" << threads
              << " deletes=" << totals.deletes
              << " closesWhileGrabbing=" << totals.closesWhileGrabbing
              << " refusedOpens=" << totals.refusedOpens
              << " refusedStarts=" << totals.refusedStarts << " faults=" << totals.faults
              << " frames=" << totals.frames << " seconds=" << seconds << std::endl;

    EXPECT_GE(totals.cycles.load(), plan.cycles);
    EXPECT_EQ(totals.late.load(), 0u) << "frames announced after stop, close or delete";
    EXPECT_EQ(totals.torn.load(), 0u) << "buffers overwritten while lent to the host";
    EXPECT_EQ(totals.miscounted.load(), 0u) << "frame counter out of step";
    EXPECT_EQ(totals.stalls.load(), 0u) << "grabbing cameras that delivered no frame";
    EXPECT_EQ(totals.stuck.load(), 0u) << "cameras that could no longer be opened";
    EXPECT_EQ(after.openHandles, 0u) << "handles left open";
    EXPECT_EQ(after.callbacksRunning, 0u);
    EXPECT_EQ(g_strayLines.load(), 0u) << "log lines that name no operation";
    EXPECT_GE(g_frameLines.load(), totals.frames.load());
    MvSim_Reset();
}

}  // namespace
}  // namespace lxtest
