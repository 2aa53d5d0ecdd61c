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

// Field offsets as a host of each width has them written down: after the table pointer, the
// settings pointer, two flags, then 32-bit fields up to the two pointers at the end (the
// reserved fields are read too: a host may rely on their being 0).
struct Offsets {
    std::size_t settings, opened, grabbing, width, height, reserved1, bitsPerPixel, pixelFormat,
        reserved2, frameCount, reserved3, appliedMode, grabMode, imageData, callback;
};
constexpr Offsets k64Bit{8, 16, 17, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72};
constexpr Offsets k32Bit{4, 8, 9, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56};
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "a host of 32 or 64 bits");
constexpr Offsets kAt = sizeof(void*) == 8 ? k64Bit : k32Bit;
constexpr std::size_t kSettings = kAt.settings, kOpened = kAt.opened, kGrabbing = kAt.grabbing,
                      kWidth = kAt.width, kHeight = kAt.height, kBitsPerPixel = kAt.bitsPerPixel,
                      kPixelFormat = kAt.pixelFormat, kFrameCount = kAt.frameCount,
                      kAppliedMode = kAt.appliedMode, kGrabMode = kAt.grabMode,
                      kImageData = kAt.imageData, kCallback = kAt.callback;
constexpr std::size_t kReserved[] = {kAt.reserved1, kAt.reserved2, kAt.reserved3};

template <typename T>
T field(const void* object, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(object) + offset, sizeof(T));
    return value;
}

// A flag's byte as it lies: 1 or 0, as a host's C compiler stores a bool. Read as a bool, a
// byte of the padding beside the flags could pass for either.
int flag(const void* object, std::size_t offset) {
    return field<unsigned char>(object, offset);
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
        // Row 0 carries the frame number, most significant bit first, one RGB pixel a bit.
        const unsigned char* image = field<unsigned char*>(camera, kImageData);
        firstByte = image[0];
        lastStampByte = image[31 * 3];
        for (std::size_t i = 0; i < 3; ++i) {
            reserved[i] = field<std::int32_t>(camera, kReserved[i]);
        }
        from = camera;
        frames.fetch_add(1);
    }
    std::atomic<int> frames{0};
    std::int32_t frameCount = 0, width = 0, height = 0, pixelFormat = 0, bitsPerPixel = 0;
    std::int32_t reserved[3] = {-1, -1, -1};
    unsigned char firstByte = 0, lastStampByte = 0;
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
    EXPECT_EQ(flag(camera, kOpened), 1);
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
    EXPECT_EQ(flag(camera, kOpened), 1);
    EXPECT_EQ(flag(camera, kGrabbing), 0);

    camera->snap();  // switches the camera to the software trigger; nothing grabs it yet
    EXPECT_EQ(field<std::int32_t>(camera, kAppliedMode), 4);
    const std::int32_t software = 4;
    std::memcpy(reinterpret_cast<char*>(camera) + kGrabMode, &software, sizeof(software));
    ASSERT_EQ(camera->start(), 1);
    EXPECT_EQ(flag(camera, kGrabbing), 1);
    camera->snap();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (callback.frames.load() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    camera->stop();
    EXPECT_EQ(flag(camera, kGrabbing), 0);
    ASSERT_EQ(callback.frames.load(), 1);
    EXPECT_EQ(callback.from, camera);
    EXPECT_EQ(callback.frameCount, 1);
    EXPECT_EQ(callback.width, 48);
    EXPECT_EQ(callback.height, 8);
    EXPECT_EQ(callback.pixelFormat, 2);
    EXPECT_EQ(callback.bitsPerPixel, 24);
    EXPECT_EQ(callback.firstByte, 0x00);  // frame 1: bit 31 clear ... bit 0 set
    EXPECT_EQ(callback.lastStampByte, 0xFF);
    EXPECT_EQ(callback.reserved[0], 0);
    EXPECT_EQ(callback.reserved[1], 0);
    EXPECT_EQ(callback.reserved[2], 0);
    EXPECT_EQ(field<std::int32_t>(camera, kAppliedMode), 4);

    camera->close();
    EXPECT_EQ(flag(camera, kOpened), 0);
    destroy(camera);
    destroy(nullptr);
    MvSimCounters counters;
    MvSim_GetCounters(&counters);
    EXPECT_EQ(counters.openHandles, 0u);
    dlclose(module);
}

}  // namespace
