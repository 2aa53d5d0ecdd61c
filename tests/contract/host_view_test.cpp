// A host's view of the module, written without the contract's headers: its own declaration of
// the table of virtual functions, and the fields read at fixed offsets. A reordering of the
// operations or fields in the contract fails here instead of crashing a host.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "MvSimControl.h"

// The host's types have external linkage, as in a real host: the compiler must not assume it
// sees every class that implements them.
namespace host {

// The host's settings record, as the host declares it.
struct HostSettings {
    std::int32_t cameraType;
    QString name;
    QString key;
    std::int32_t pixelFormat;
    std::int32_t timeoutMs;
    std::int32_t exposureTime;
    std::int32_t gain;
    std::int32_t rotation;
};

// The camera object's table of virtual functions, slot by slot.
class HostCamera {
public:
    virtual ~HostCamera() = default;
    virtual QStringList enumCameras() = 0;
    virtual std::int32_t open() = 0;
    virtual void close() = 0;
    virtual std::int32_t start() = 0;
    virtual void stop() = 0;
    virtual void applySettings() = 0;
    virtual bool operation7() = 0;
    virtual bool operation8() = 0;
    virtual void snap() = 0;
    virtual std::int32_t operation10() = 0;
    virtual bool setProperty(std::int32_t* idAndValue) = 0;
    virtual bool operation12() = 0;
    virtual void hikOperation13() = 0;  // the adapter's own two, after the thirteen
    virtual void hikOperation14() = 0;
};

// Field offsets on a 64-bit target.
constexpr std::size_t kSettings = 8, kOpened = 16, kGrabbing = 17, kWidth = 20, kHeight = 24,
                      kBitsPerPixel = 32, kPixelFormat = 36, kFrameCount = 44, kAppliedMode = 52,
                      kGrabMode = 56, kImageData = 64, kCallback = 72;

template <typename T>
T field(const void* object, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(object) + offset, sizeof(T));
    return value;
}

class HostCallback {
public:
    virtual void event(void*, std::int32_t) {}
    // What the host reads inside the notification.
    virtual void imageReady(void* camera) {
        frameCount = field<std::int32_t>(camera, kFrameCount);
        width = field<std::int32_t>(camera, kWidth);
        height = field<std::int32_t>(camera, kHeight);
        pixelFormat = field<std::int32_t>(camera, kPixelFormat);
        bitsPerPixel = field<std::int32_t>(camera, kBitsPerPixel);
        firstByte = field<unsigned char*>(camera, kImageData)[0];
        from = camera;
        frames.fetch_add(1);
    }
    std::atomic<int> frames{0};
    std::int32_t frameCount = 0, width = 0, height = 0, pixelFormat = 0, bitsPerPixel = 0;
    unsigned char firstByte = 0;
    void* from = nullptr;
    virtual ~HostCallback() = default;
};
class Callback final : public HostCallback {};

}  // namespace host

namespace {
using namespace host;

using CreateFn = HostCamera* (*)(HostSettings*, HostCallback*);
using DeleteFn = void (*)(HostCamera*);

TEST(HostView, DrivesTheModuleThroughItsOwnDeclarations) {
    static_assert(sizeof(void*) == 8, "the offsets above are those of a 64-bit host");
    MvSimDevice device{};
    std::memcpy(device.model, "HostCam", 7);
    std::memcpy(device.serial, "H1", 2);
    device.transport = MVSIM_TRANSPORT_USB;
    device.width = 48;
    device.height = 8;
    device.pixelType = MV_PIXEL_RGB8_PACKED;
    device.exposureMax = device.gainMax = 100;
    MvSim_Reset();
    ASSERT_EQ(MvSim_SetDevices(&device, 1), 0);

    void* module = dlopen(LXCAM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto create = reinterpret_cast<CreateFn>(dlsym(module, "Camera_Create"));
    auto destroy = reinterpret_cast<DeleteFn>(dlsym(module, "Camera_Delete"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);

    HostSettings settings{140, "bench", "HostCam H1", /*RGB24*/ 2, 1000, 0, 0, 0};
    Callback callback;
    HostCamera* camera = create(&settings, &callback);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(field<void*>(camera, kSettings), &settings);
    EXPECT_EQ(field<void*>(camera, kCallback), static_cast<HostCallback*>(&callback));
    EXPECT_EQ(field<std::int32_t>(camera, kBitsPerPixel), 24);
    EXPECT_EQ(field<std::int32_t>(camera, kGrabMode), 1);
    EXPECT_EQ(field<std::int32_t>(camera, kAppliedMode), 0);

    EXPECT_EQ(camera->enumCameras(), QStringList{"HostCam H1"});
    EXPECT_EQ(camera->start(), 0);  // not open yet
    ASSERT_EQ(camera->open(), 1);
    EXPECT_TRUE(field<bool>(camera, kOpened));
    EXPECT_EQ(field<std::int32_t>(camera, kWidth), 48);
    EXPECT_EQ(field<std::int32_t>(camera, kHeight), 8);

    std::int32_t unhandled[2] = {5, 0};
    EXPECT_TRUE(camera->setProperty(unhandled));
    std::int32_t tooLong[2] = {1, 1000};
    EXPECT_FALSE(camera->setProperty(tooLong));
    EXPECT_FALSE(camera->operation7());
    EXPECT_FALSE(camera->operation8());
    EXPECT_EQ(camera->operation10(), 0);
    EXPECT_FALSE(camera->operation12());
    camera->applySettings();
    camera->hikOperation13();
    camera->hikOperation14();
    EXPECT_TRUE(field<bool>(camera, kOpened));
    EXPECT_FALSE(field<bool>(camera, kGrabbing));

    camera->snap();  // switches the camera to the software trigger; nothing grabs it yet
    EXPECT_EQ(field<std::int32_t>(camera, kAppliedMode), 4);
    const std::int32_t software = 4;
    std::memcpy(reinterpret_cast<char*>(camera) + kGrabMode, &software, sizeof(software));
    ASSERT_EQ(camera->start(), 1);
    EXPECT_TRUE(field<bool>(camera, kGrabbing));
    camera->snap();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (callback.frames.load() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    camera->stop();
    EXPECT_FALSE(field<bool>(camera, kGrabbing));
    ASSERT_EQ(callback.frames.load(), 1);
    EXPECT_EQ(callback.from, camera);
    EXPECT_EQ(callback.frameCount, 1);
    EXPECT_EQ(callback.width, 48);
    EXPECT_EQ(callback.height, 8);
    EXPECT_EQ(callback.pixelFormat, 2);
    EXPECT_EQ(callback.bitsPerPixel, 24);
    EXPECT_EQ(field<std::int32_t>(camera, kAppliedMode), 4);

    camera->close();
    EXPECT_FALSE(field<bool>(camera, kOpened));
    destroy(camera);
    destroy(nullptr);
    MvSimCounters counters;
    MvSim_GetCounters(&counters);
    EXPECT_EQ(counters.openHandles, 0u);
    dlclose(module);
}

}  // namespace
