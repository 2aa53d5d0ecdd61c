// The camera module, driven as a host drives it, against a GigE Vision camera emulator that
// the stand-in reaches through its GenICam provider (run through with_fake_camera.sh, which
// switches the provider on and the simulated cameras off).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "FakeCamera.h"
#include "MvSimControl.h"
#include "contract/CameraSettings.h"
#include "contract/CameraVocabulary.h"
#include "contract/ICameraCallback.h"
#include "contract/ICameraObject.h"
#include "tests/support/Arrivals.h"

using namespace std::chrono_literals;

namespace {

using CreateFn = ICameraObject* (*)(CameraSettings*, ICameraCallback*);
using DeleteFn = void (*)(ICameraObject*);

// What the host sees inside OnImageReady; the pixels are checked there, while lent.
struct Seen {
    bool pattern, fields;
};

class Host : public ICameraCallback {
public:
    virtual ~Host() = default;
    void OnImageReady(ICameraObject* camera) override {
        const bool pattern =
            camera->m_pImageData && camera->m_nWidth > 0 && camera->m_nHeight > 0 &&
            fakecam::matchesPattern(camera->m_pImageData, static_cast<uint32_t>(camera->m_nWidth),
                                    static_cast<uint32_t>(camera->m_nHeight));
        const bool fields = camera->m_nWidth == static_cast<int>(fakecam::kWidth) &&
                            camera->m_nHeight == static_cast<int>(fakecam::kHeight) &&
                            camera->m_ePixelFormat == GRAY8 && camera->m_nBitsPerPixel == 8;
        m_seen.add({pattern, fields});
    }
    bool waitFor(int n, std::chrono::milliseconds timeout = 20s) {
        return m_seen.waitFor(static_cast<std::size_t>(n), timeout);
    }
    int frames() const { return static_cast<int>(m_seen.count()); }
    int wrongPixels() const { return wrong(&Seen::pattern); }
    int wrongFields() const { return wrong(&Seen::fields); }

private:
    int wrong(bool Seen::*right) const {
        const std::vector<Seen> seen = m_seen.all();
        return static_cast<int>(std::count_if(seen.begin(), seen.end(),
                                              [right](const Seen& s) { return !(s.*right); }));
    }
    lxtest::Arrivals<Seen> m_seen;
};

class ModuleOnEmulator : public testing::Test {
protected:
    void SetUp() override {
        if (fakecam::serial().empty())
            GTEST_SKIP() << "needs the emulator: run through with_fake_camera.sh";
        m_module = dlopen(LXCAM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        m_create = reinterpret_cast<CreateFn>(dlsym(m_module, "Camera_Create"));
        m_destroy = reinterpret_cast<DeleteFn>(dlsym(m_module, "Camera_Delete"));
        ASSERT_TRUE(m_create && m_destroy);
        MvSim_Reset();
    }
    void TearDown() override {
        if (m_module)
            dlclose(m_module);
    }

    std::string key() const { return std::string(fakecam::kModel) + " " + fakecam::serial(); }

    void* m_module = nullptr;
    CreateFn m_create = nullptr;
    DeleteFn m_destroy = nullptr;
};

TEST_F(ModuleOnEmulator, ListsOpensGrabsTriggersSetsAndCloses) {
    CameraSettings settings;
    settings.eCameraType = CameraTypeHik;
    settings.ePixelFormat = GRAY8;
    Host host;
    ICameraObject* camera = m_create(&settings, &host);

    // Listed with its key; nothing else (no simulated cameras).
    EXPECT_EQ(camera->IEnumCameras(), QStringList{QString::fromStdString(key())});

    settings.strCameraKey = QString::fromStdString(key());
    ASSERT_EQ(camera->IOpenCamera(), 1);
    EXPECT_TRUE(camera->m_bOpened);
    EXPECT_EQ(camera->m_nWidth, static_cast<int>(fakecam::kWidth));
    EXPECT_EQ(camera->m_nHeight, static_cast<int>(fakecam::kHeight));

    // The emulator's ramp holds only at its default exposure and gain.
    settings.nExposureTime = 10000;
    settings.nGain = 0;
    camera->IApplySettings();

    // A second camera object is refused while the first holds the camera.
    CameraSettings otherSettings = settings;
    Host otherHost;
    ICameraObject* other = m_create(&otherSettings, &otherHost);
    EXPECT_EQ(other->IOpenCamera(), 0);
    EXPECT_FALSE(other->m_bOpened);

    // Free run: frames with the emulator's pixels; the first one publishes the pixel format.
    camera->m_eGrabMode = GrabModeFreeRun;
    ASSERT_EQ(camera->IStartCamera(), 1);
    EXPECT_TRUE(host.waitFor(5));
    camera->IStopCamera();
    EXPECT_FALSE(camera->m_bGrabbing);
    EXPECT_EQ(camera->m_ePixelFormat, GRAY8);
    EXPECT_EQ(camera->m_nBitsPerPixel, 8);
    const int freeRun = host.frames();
    EXPECT_GE(freeRun, 5);
    EXPECT_EQ(camera->m_nFrameCount, freeRun);

    // Software trigger: the first ISnapCamera switches the camera to it before grabbing. The
    // emulator keeps that trigger and answers it when acquisition starts, so one frame may come
    // then; in free run there would be several by now. After that, one frame per ISnapCamera.
    camera->ISnapCamera();
    camera->m_eGrabMode = GrabModeSoftwareTrigger;
    ASSERT_EQ(camera->IStartCamera(), 1);
    // Room for the kept trigger's frame, so that it is not taken for the answer to the first
    // ISnapCamera below (whose trigger would then meet a pending one and give no frame of its
    // own). That no frame comes unasked is shown by the frame numbers below, not by this.
    std::this_thread::sleep_for(300ms);
    const int idle = host.frames();
    EXPECT_LE(idle - freeRun, 1) << "frames without a trigger";
    // The camera numbers every frame it makes, and the stream counts the numbers that never
    // arrived: once a fourth trigger's frame is in, every frame made since the first is
    // accounted for, so no sleep is needed to see that no trigger gave more than one.
    MvSimStreamStats before{}, after{};
    ASSERT_EQ(MvSim_GetDeviceStreamStats(fakecam::serial().c_str(), &before), MV_OK);
    for (int i = 1; i <= 4; ++i) {
        camera->ISnapCamera();
        EXPECT_TRUE(host.waitFor(idle + i));
    }
    ASSERT_EQ(MvSim_GetDeviceStreamStats(fakecam::serial().c_str(), &after), MV_OK);
    EXPECT_EQ(host.frames(), idle + 4);
    EXPECT_EQ(after.framesCompleted - before.framesCompleted, 4u);
    EXPECT_EQ(after.frameGaps - before.frameGaps, 0u) << "frames made that never came";
    camera->IStopCamera();

    // Exposure within the emulator's bounds is set, one beyond them refused.
    CameraProperty inside{PropExposureTime, 10000};
    EXPECT_TRUE(camera->ISetProperty(&inside));
    CameraProperty outside{PropExposureTime, 20000000};
    EXPECT_FALSE(camera->ISetProperty(&outside));

    EXPECT_EQ(host.wrongPixels(), 0);
    EXPECT_EQ(host.wrongFields(), 0);

    // Closing gives the camera back: now the other object opens it.
    camera->ICloseCamera();
    EXPECT_FALSE(camera->m_bOpened);
    ASSERT_EQ(other->IOpenCamera(), 1);
    other->ICloseCamera();
    m_destroy(other);
    m_destroy(camera);

    MvSimCounters counters{};
    MvSim_GetCounters(&counters);
    EXPECT_EQ(counters.framesIncomplete, 0u) << "loopback loses nothing";
    EXPECT_EQ(counters.framesDelivered, static_cast<uint64_t>(host.frames()));
    EXPECT_EQ(counters.openHandles, 0u);
    EXPECT_EQ(counters.callbacksRunning, 0u);
}

// Catches a stream whose thread outlives the handle: Camera_Delete while frames arrive must
// leave no callback behind (the host object goes right after).
TEST_F(ModuleOnEmulator, DeleteWhileGrabbingStopsTheFrames) {
    CameraSettings settings;
    settings.strCameraKey = QString::fromStdString(key());
    auto host = std::make_unique<Host>();
    ICameraObject* camera = m_create(&settings, host.get());
    ASSERT_EQ(camera->IOpenCamera(), 1);
    camera->m_eGrabMode = GrabModeFreeRun;
    ASSERT_EQ(camera->IStartCamera(), 1);
    ASSERT_TRUE(host->waitFor(2));
    m_destroy(camera);
    // Nothing is left that could deliver: every callback there was is counted, and it is all
    // the host saw.
    uint32_t idle = 0;
    EXPECT_EQ(MvSim_GetStreamIdle(nullptr, &idle), MV_OK);
    EXPECT_EQ(idle, 1u) << "a stream outlived Camera_Delete";
    MvSimCounters counters{};
    MvSim_GetCounters(&counters);
    EXPECT_EQ(counters.framesDelivered, static_cast<uint64_t>(host->frames()));
    EXPECT_EQ(counters.openHandles, 0u);
    EXPECT_EQ(counters.framesIncomplete, 0u);
}

}  // namespace
