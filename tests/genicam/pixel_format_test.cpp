// The emulator set to Mono8 and to Mono16 ("PixelFormat", written through Aravis before the
// camera is opened): the module announces what the camera sends, and lxcam saves it with the
// camera's samples. Run through with_fake_camera.sh.

#include <arv.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "EmulatorPixelFormat.h"
#include "FakeCamera.h"
#include "MvSimControl.h"
#include "contract/CameraSettings.h"
#include "contract/CameraVocabulary.h"
#include "contract/ICameraCallback.h"
#include "contract/ICameraObject.h"

using namespace std::chrono_literals;

namespace {

// Takes each pixel format of a table through three layers: the SDK calls, the loaded camera module
// and the lxcam program. Before each test SetUp writes the row's format into the emulator and lets
// go of it again, because each layer then opens the camera for itself. The module and lxcam tests
// also compare pixels with the emulator's ramp, which is why they set exposure 10000 and gain 0.
// Frames are counted in callbacks while the test polls, and the counts are judged after the stop.
struct FormatRow {
    const char* name;  // the emulator's PixelFormat entry
    std::uint32_t code;
    PixelFormat format;
    int bits;
};

void PrintTo(const FormatRow& row, std::ostream* os) {
    *os << row.name;
}

// Whether the pixels follow the emulator's ramp in this format.
bool followsRamp(const FormatRow& row, const unsigned char* data, std::uint32_t width,
                 std::uint32_t height) {
    if (row.bits == 8)
        return fakecam::matchesPattern(data, width, height);
    return fakecam::followsRamp16(
        [&](std::uint32_t x, std::uint32_t y) {
            // Two bytes per sample and no padding between rows: at width 512, x = 3 and y = 1
            // start at byte 2 * (512 + 3) = 1030. Widening y first keeps the product out of 32-bit
            // arithmetic.
            const unsigned char* p = data + 2 * (std::size_t{y} * width + x);
            return static_cast<unsigned>(p[0] | (p[1] << 8));  // little-endian container
        },
        width, height);
}

class Host : public ICameraCallback {
public:
    explicit Host(const FormatRow& row) : m_row(row) {}
    void OnImageReady(ICameraObject* camera) override {
        const bool right =
            camera->m_ePixelFormat == m_row.format && camera->m_nBitsPerPixel == m_row.bits &&
            followsRamp(m_row, camera->m_pImageData, static_cast<std::uint32_t>(camera->m_nWidth),
                        static_cast<std::uint32_t>(camera->m_nHeight));
        if (!right)
            ++wrong;
        ++frames;
    }
    std::atomic<int> frames{0}, wrong{0};

private:
    const FormatRow& m_row;
};

class PixelFormatOnEmulator : public testing::TestWithParam<FormatRow> {
protected:
    void SetUp() override {
        if (fakecam::serial().empty())
            GTEST_SKIP() << "needs the emulator: run through with_fake_camera.sh";
        std::string problem;
        ASSERT_TRUE(fakecam::setEmulatorPixelFormat(GetParam().name, problem)) << problem;
    }
    static std::string key() { return std::string(fakecam::kModel) + " " + fakecam::serial(); }
};

// Through the SDK's operations: the pixel type read at opening and the one of every frame are
// the camera's PixelFormat code, unchanged.
TEST_P(PixelFormatOnEmulator, TheSdkPassesTheCodeUnchanged) {
    MvSim_Reset();
    MvDeviceInfoList list{};
    ASSERT_EQ(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
    // Exactly one, since the first entry is opened below without looking at its serial number.
    ASSERT_EQ(list.nDeviceNum, 1u);
    void* handle = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&handle, list.pDeviceInfo[0]), MV_OK);
    ASSERT_EQ(MV_CC_OpenDevice(handle, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
    MvEnumValue pixelType{};
    EXPECT_EQ(MV_CC_GetPixelFormat(handle, &pixelType), MV_OK);
    EXPECT_EQ(pixelType.nCurValue, GetParam().code);

    struct Seen {
        std::atomic<int> frames{0}, wrong{0};
        std::uint32_t code;
    } seen;
    // Set before the callback is registered, as the callback compares every frame with it.
    seen.code = GetParam().code;
    // Captures nothing, so that it converts to the SDK's plain function pointer; its state comes
    // in through user.
    const MvImageCallback callback = [](unsigned char*, MvFrameOutInfo* info, void* user) {
        auto* s = static_cast<Seen*>(user);
        if (info->enPixelType != s->code)
            ++s->wrong;
        ++s->frames;
    };
    ASSERT_EQ(MV_CC_RegisterImageCallBack(handle, callback, &seen), MV_OK);
    // The emulator keeps its features between sessions, so a trigger mode left on would hold back
    // the frames.
    ASSERT_EQ(MV_CC_SetEnumValue(handle, "TriggerMode", 0), MV_OK);
    ASSERT_EQ(MV_CC_StartGrabbing(handle), MV_OK);
    // Waits at most 400 * 50 ms = 20 s and goes on as soon as two frames are in.
    for (int i = 0; i < 400 && seen.frames < 2; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(MV_CC_StopGrabbing(handle), MV_OK);
    EXPECT_EQ(MV_CC_DestroyHandle(handle), MV_OK);
    EXPECT_GE(seen.frames, 2);
    EXPECT_EQ(seen.wrong, 0);
}

// The code of the camera's PixelFormat reaches the module unchanged, and every frame is
// announced by it: Mono16 as 16-bit grey, so that a host reads the whole frame.
TEST_P(PixelFormatOnEmulator, TheModuleAnnouncesTheCamerasFormat) {
    void* module = dlopen(LXCAM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using CreateFn = ICameraObject* (*)(CameraSettings*, ICameraCallback*);
    using DeleteFn = void (*)(ICameraObject*);
    const auto create = reinterpret_cast<CreateFn>(dlsym(module, "Camera_Create"));
    const auto destroy = reinterpret_cast<DeleteFn>(dlsym(module, "Camera_Delete"));
    ASSERT_TRUE(create && destroy);
    MvSim_Reset();

    CameraSettings settings;
    settings.eCameraType = CameraTypeHik;
    settings.strCameraKey = QString::fromStdString(key());
    settings.nExposureTime = 10000;  // the ramp holds at the emulator's default exposure and gain
    settings.nGain = 0;
    Host host(GetParam());
    // The camera is given the addresses of settings and host, so both are declared before it and
    // outlive destroy.
    ICameraObject* camera = create(&settings, &host);
    ASSERT_EQ(camera->IOpenCamera(), 1);
    // Applied only once the camera is open and before grabbing, so that the first frame already
    // follows the ramp.
    camera->IApplySettings();
    camera->m_eGrabMode = GrabModeFreeRun;
    ASSERT_EQ(camera->IStartCamera(), 1);
    for (int i = 0; i < 400 && host.frames < 3; ++i) std::this_thread::sleep_for(50ms);
    camera->IStopCamera();
    camera->ICloseCamera();
    // Must come before dlclose, which may unmap the code that destroys the camera.
    destroy(camera);
    dlclose(module);
    EXPECT_GE(host.frames, 3);
    EXPECT_EQ(host.wrong, 0);
}

// lxcam's PNG holds the frame as the camera sent it: Mono16 as a 16-bit grey PNG whose every
// sample is the camera's.
TEST_P(PixelFormatOnEmulator, LxcamSavesTheCamerasSamples) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frame.png"));
    QProcess lxcam;
    lxcam.start(QStringLiteral(LXCAM_TOOL),
                {QStringLiteral("grab"), QString::fromStdString(key()), QStringLiteral("--frames"),
                 QStringLiteral("2"), QStringLiteral("--exposure"), QStringLiteral("10000"),
                 QStringLiteral("--gain"), QStringLiteral("0"), QStringLiteral("--save"), path,
                 QStringLiteral("--json"), QStringLiteral("--no-progress")});
    // Two minutes in place of Qt's default of 30 seconds; it also returns false if the program
    // never started.
    ASSERT_TRUE(lxcam.waitForFinished(120000));
    ASSERT_EQ(lxcam.exitCode(), 0) << lxcam.readAllStandardError().toStdString();
    // Standard output has to be one JSON document. Anything else parses to an empty object, and
    // the comparisons below then fail.
    const QJsonObject summary = QJsonDocument::fromJson(lxcam.readAllStandardOutput()).object();
    EXPECT_EQ(summary.value(QStringLiteral("pixelFormat")).toString(),
              GetParam().bits == 8 ? QStringLiteral("GRAY8") : QStringLiteral("GRAY16"));
    EXPECT_EQ(summary.value(QStringLiteral("bitsPerPixel")).toInt(), GetParam().bits);

    const QImage image(path, "png");
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(fakecam::kWidth, fakecam::kHeight));
    // Fatal, because sample picks one byte or one 16-bit word per pixel by the row's depth and
    // would misread any other layout.
    ASSERT_EQ(image.format(),
              GetParam().bits == 8 ? QImage::Format_Grayscale8 : QImage::Format_Grayscale16);
    // Goes through constScanLine because QImage may pad its rows.
    const auto sample = [&](std::uint32_t x, std::uint32_t y) -> unsigned {
        if (GetParam().bits == 8)
            return image.constScanLine(static_cast<int>(y))[x];
        return reinterpret_cast<const quint16*>(image.constScanLine(static_cast<int>(y)))[x];
    };
    if (GetParam().bits == 8) {
        // The ramp is checked relative to its first sample, whose value may differ from frame to
        // frame. If that is 250, the sample at x = 3, y = 4 must be 257 % 255 = 2.
        for (std::uint32_t y = 0; y < fakecam::kHeight; ++y)
            for (std::uint32_t x = 0; x < fakecam::kWidth; ++x)
                ASSERT_EQ(sample(x, y), (sample(0, 0) + x + y) % 255) << x << ", " << y;
    } else {
        EXPECT_TRUE(fakecam::followsRamp16(sample, fakecam::kWidth, fakecam::kHeight));
    }
}

// Each row ties the emulator's entry name to the SDK code, the module's format and the depth, so a
// new format needs all four, and followsRamp must know its layout.
INSTANTIATE_TEST_SUITE_P(Formats, PixelFormatOnEmulator,
                         testing::Values(FormatRow{"Mono8", MV_PIXEL_MONO8, GRAY8, 8},
                                         FormatRow{"Mono16", MV_PIXEL_MONO16, GRAY16, 16}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
