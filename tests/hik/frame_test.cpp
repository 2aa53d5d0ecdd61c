// Frame delivery: what ImageCallback publishes and announces, directly and from a camera.

#include <QDateTime>
#include <QRegularExpression>
#include <atomic>
#include <thread>

#include "HikFixture.h"

namespace lxtest {
namespace {

MvFrameOutInfo frameInfo(std::uint16_t width, std::uint16_t height, std::uint32_t pixelType) {
    MvFrameOutInfo info{};
    info.nWidth = width;
    info.nHeight = height;
    info.enPixelType = pixelType;
    return info;
}

// Records, inside OnImageReady, how many lines had been logged by then.
class LogCountingCallback : public ICameraCallback {
public:
    explicit LogCountingCallback(const LogCapture& log) : m_log(log) {}
    void OnImageReady(ICameraObject* camera) override {
        seen.push_back({camera, camera->m_nFrameCount, camera->m_nWidth, camera->m_nHeight,
                        camera->m_nBitsPerPixel, camera->m_ePixelFormat, camera->m_pImageData, 0});
        linesBefore.push_back(m_log.lines().size());
    }
    std::vector<FrameSeen> seen;
    std::vector<std::size_t> linesBefore;

private:
    const LogCapture& m_log;
};

class FrameTest : public HikTest {
protected:
    void SetUp() override {
        HikTest::SetUp();
        direct = std::make_unique<CCameraHik>(&settings, &counting);
    }
    void TearDown() override {
        direct.reset();
        HikTest::TearDown();
    }
    void deliver(unsigned char* data, MvFrameOutInfo* info) {
        CCameraHik::ImageCallback(data, info, direct.get());
    }
    LogCountingCallback counting{log};
    std::unique_ptr<CCameraHik> direct;
    unsigned char pixels[16] = {};
};

TEST_F(FrameTest, AnnouncesTheFrameInTheFieldsBeforeTellingTheHost) {
    MvFrameOutInfo info = frameInfo(640, 480, MV_PIXEL_RGB8_PACKED);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    deliver(pixels, &info);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    ASSERT_EQ(counting.seen.size(), 1u);
    const FrameSeen& f = counting.seen[0];
    EXPECT_EQ(f.camera, direct.get());
    EXPECT_EQ(f.frameCount, 1);
    EXPECT_EQ(f.data, pixels);  // the SDK's buffer itself: no copy
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.format, RGB24);
    EXPECT_EQ(f.bitsPerPixel, 24);

    // One warning line with the arrival time, written before the host hears of the frame.
    const Lines lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(counting.linesBefore[0], 1u);
    const QRegularExpression form(QStringLiteral("^W Hikvision Camera image get: \"(\\d+)\" \\n$"));
    const auto match = form.match(QString::fromStdString(lines[0]));
    ASSERT_TRUE(match.hasMatch()) << lines[0];
    const qint64 stamp = match.captured(1).toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

// The fault this catches: fields written before the line, so a handler that looks at the
// object when the line arrives would see the new frame half published.
TEST_F(FrameTest, TheLineIsWrittenBeforeAnyFieldChanges) {
    static CCameraHik* observed;
    static std::int32_t countAtLine, widthAtLine;
    static const unsigned char* dataAtLine;
    observed = direct.get();
    countAtLine = widthAtLine = -1;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {
            countAtLine = observed->m_nFrameCount;
            widthAtLine = observed->m_nWidth;
            dataAtLine = observed->m_pImageData;
        });
    MvFrameOutInfo info = frameInfo(640, 480, MV_PIXEL_RGB8_PACKED);
    deliver(pixels, &info);
    qInstallMessageHandler(previous);
    EXPECT_EQ(countAtLine, 0);
    EXPECT_EQ(widthAtLine, 0);
    EXPECT_EQ(dataAtLine, nullptr);
    EXPECT_EQ(direct->m_nFrameCount, 1);
}

struct PixelTypeCase {
    const char* name;
    std::uint32_t pixelType;
    PixelFormat format;
    std::int32_t bitsPerPixel;
};

void PrintTo(const PixelTypeCase& c, std::ostream* os) {
    *os << c.name;
}

class PixelTypeTest : public FrameTest, public ::testing::WithParamInterface<PixelTypeCase> {};

TEST_P(PixelTypeTest, MapsTheSdkPixelType) {
    MvFrameOutInfo info = frameInfo(8, 2, GetParam().pixelType);
    deliver(pixels, &info);
    EXPECT_EQ(direct->m_ePixelFormat, GetParam().format);
    EXPECT_EQ(direct->m_nBitsPerPixel, GetParam().bitsPerPixel);
}

// One row per row of the module's table, and its edges: a neighbour code that must not match.
INSTANTIATE_TEST_SUITE_P(
    Types, PixelTypeTest,
    ::testing::Values(
        PixelTypeCase{"Rgba8", MV_PIXEL_RGBA8_PACKED, RGB32, 32},
        PixelTypeCase{"Rgb8", MV_PIXEL_RGB8_PACKED, RGB24, 24},
        PixelTypeCase{"Bgra8", MV_PIXEL_BGRA8_PACKED, BGR32, 32},
        PixelTypeCase{"Bgr8", MV_PIXEL_BGR8_PACKED, BGR24, 24},
        // Other 24-bit colour codes share BGR8's coding and size, not its layout.
        PixelTypeCase{"Yuv8Uyv", 0x02180020, GRAY8, 8},
        PixelTypeCase{"Rgb8Planar", 0x02180021, GRAY8, 8},
        PixelTypeCase{"Bgr8Neighbour", 0x02180016, GRAY8, 8},
        // Three 16-bit channels: announcing them as 16-bit grey would make a host read a third
        // of every line.
        PixelTypeCase{"Rgb16", MV_PIXEL_RGB16_PACKED, RGB48, 48},
        PixelTypeCase{"Mono8", MV_PIXEL_MONO8, GRAY8, 8},
        PixelTypeCase{"Mono10", MV_PIXEL_MONO10, GRAY16, 16},
        PixelTypeCase{"Mono12", MV_PIXEL_MONO12, GRAY16, 16},
        PixelTypeCase{"Mono14", 0x01100025, GRAY16, 16},
        PixelTypeCase{"Mono16", MV_PIXEL_MONO16, GRAY16, 16},
        PixelTypeCase{"BayerGR10", 0x0110000C, GRAY16, 16},
        PixelTypeCase{"BayerBG12", 0x01100013, GRAY16, 16},
        PixelTypeCase{"BayerRG16", MV_PIXEL_BAYER_RG16, GRAY16, 16},
        // Only 16 bits make the container: a row matched on fewer bits of the size would take
        // these for GRAY16 and have the host read past a line.
        PixelTypeCase{"Mono17Bits", 0x01110001, GRAY8, 8},
        PixelTypeCase{"Mono24Bits", 0x01180001, GRAY8, 8},
        PixelTypeCase{"Mono31Bits", 0x011F0001, GRAY8, 8},
        // Raw Bayer of 8 bits is one byte per pixel: the host reads it as grey.
        PixelTypeCase{"BayerRG8", MV_PIXEL_BAYER_RG8, GRAY8, 8},
        // Packed 10- and 12-bit codes hold more than a byte per pixel, so 8 bits reads no
        // further than the buffer.
        PixelTypeCase{"Mono12Packed", 0x010C0006, GRAY8, 8},
        PixelTypeCase{"Mono10p", 0x010A0046, GRAY8, 8},
        PixelTypeCase{"Mono1p", 0x01010037, None, 1}, PixelTypeCase{"Mono2p", 0x01020038, None, 2},
        PixelTypeCase{"Mono4p", 0x01040039, None, 4},
        PixelTypeCase{"Mono7Bits", 0x01070000, None, 7},
        PixelTypeCase{"ColourBelowAByte", 0x02040001, None, 4},
        // Colour codes of 16 bits per pixel (YUV 4:2:2) are not a 16-bit grey container.
        PixelTypeCase{"Yuv422", 0x02100032, GRAY8, 8}, PixelTypeCase{"Rgb10", 0x02300018, GRAY8, 8},
        // Without the coding's highest byte, the second byte means nothing.
        PixelTypeCase{"Zero", 0, GRAY8, 8},
        PixelTypeCase{"NoCodingSixteenBits", 0x00100007, GRAY8, 8},
        PixelTypeCase{"NoCodingFourBits", 0x00040039, GRAY8, 8},
        PixelTypeCase{"CustomMono16", 0x81100007, GRAY8, 8},
        PixelTypeCase{"AllBits", 0xFFFFFFFF, GRAY8, 8}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FrameTest, SixteenBitSizesAreNotSignExtended) {
    MvFrameOutInfo info = frameInfo(65535, 1, MV_PIXEL_MONO8);
    deliver(pixels, &info);
    EXPECT_EQ(direct->m_nWidth, 65535);
    EXPECT_EQ(direct->m_nHeight, 1);
}

TEST_F(FrameTest, ACallMissingAPointerIsDroppedSilently) {
    MvFrameOutInfo info = frameInfo(8, 2, MV_PIXEL_RGB8_PACKED);
    CCameraHik::ImageCallback(pixels, &info, nullptr);
    CCameraHik::ImageCallback(nullptr, &info, direct.get());
    CCameraHik::ImageCallback(pixels, nullptr, direct.get());
    EXPECT_TRUE(counting.seen.empty());
    EXPECT_EQ(log.lines(), Lines{});
    EXPECT_EQ(direct->m_nFrameCount, 0);
    EXPECT_EQ(direct->m_pImageData, nullptr);
    EXPECT_EQ(direct->m_nWidth, 0);
    EXPECT_EQ(direct->m_nHeight, 0);
    EXPECT_EQ(direct->m_nBitsPerPixel, 0);
    EXPECT_EQ(direct->m_ePixelFormat, None);
}

TEST_F(FrameTest, TheFirstFrameReplacesTheBitDepthPresetFromTheSettings) {
    settings.ePixelFormat = RGB24;
    CCameraHik preset(&settings, &counting);
    EXPECT_EQ(preset.m_nBitsPerPixel, 24);
    EXPECT_EQ(preset.m_ePixelFormat, None);
    MvFrameOutInfo info = frameInfo(8, 2, MV_PIXEL_MONO8);
    CCameraHik::ImageCallback(pixels, &info, &preset);
    EXPECT_EQ(preset.m_nBitsPerPixel, 8);
    EXPECT_EQ(preset.m_ePixelFormat, GRAY8);
}

TEST_F(FrameTest, WithoutACallbackObjectFramesAreStillPublished) {
    CCameraHik silent(&settings, nullptr);
    MvFrameOutInfo info = frameInfo(8, 2, MV_PIXEL_MONO8);
    CCameraHik::ImageCallback(pixels, &info, &silent);
    EXPECT_EQ(silent.m_nFrameCount, 1);
    EXPECT_EQ(silent.m_pImageData, pixels);
}

TEST_F(FrameTest, TheFrameCounterRestartsAtEveryOpening) {
    ASSERT_EQ(direct->IOpenCamera(), 1);
    MvFrameOutInfo info = frameInfo(8, 2, MV_PIXEL_MONO8);
    for (int i = 0; i < 3; ++i) deliver(pixels, &info);
    EXPECT_EQ(direct->m_nFrameCount, 3);
    direct->ICloseCamera();
    EXPECT_EQ(direct->m_nFrameCount, 3);
    ASSERT_EQ(direct->IOpenCamera(), 1);
    EXPECT_EQ(direct->m_nFrameCount, 0);
}

// Opening reads width and height afresh but leaves the last frame's pointer and format
// published: a host may still look at them, and the next frame replaces them.
TEST_F(FrameTest, ReopeningKeepsTheLastFramesPointerAndFormat) {
    ASSERT_EQ(direct->IOpenCamera(), 1);
    MvFrameOutInfo info = frameInfo(8, 2, MV_PIXEL_RGB8_PACKED);
    deliver(pixels, &info);
    direct->ICloseCamera();
    ASSERT_EQ(direct->IOpenCamera(), 1);
    EXPECT_EQ(direct->m_pImageData, pixels);
    EXPECT_EQ(direct->m_ePixelFormat, RGB24);
    EXPECT_EQ(direct->m_nBitsPerPixel, 24);
    EXPECT_EQ(direct->m_nWidth, 64);  // ModelA's, read by the opening
    EXPECT_EQ(direct->m_nHeight, 48);
    EXPECT_EQ(direct->m_nFrameCount, 0);
}

// Counts calls of both operations of the host's callback object.
class EventCountingCallback : public ICameraCallback {
public:
    void OnCameraEvent(ICameraObject*, std::int32_t) override { ++events; }
    void OnImageReady(ICameraObject*) override { ++frames; }
    std::atomic<int> events{0};
    std::atomic<int> frames{0};
};

// The module calls only the second operation of the callback object: the first is the host's
// own, for events that this module does not have.
TEST_F(HikTest, TheCallbacksFirstOperationIsNeverCalled) {
    EventCountingCallback host;
    settings.strCameraKey = QStringLiteral("ModelA SN1");
    ICameraObject* cam = new CCameraHik(&settings, &host);
    cam->IEnumCameras();
    ASSERT_EQ(cam->IOpenCamera(), 1);
    cam->m_eGrabMode = GrabModeSoftwareTrigger;
    cam->ISnapCamera();
    ASSERT_EQ(cam->IStartCamera(), 1);
    for (int i = 0; i < 3; ++i) cam->ISnapCamera();
    CameraProperty exposure{PropExposureTime, 2000};
    cam->ISetProperty(&exposure);
    cam->IApplySettings();
    for (int i = 0; i < 2000 && host.frames < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cam->IStopCamera();
    MvFrameOutInfo info = frameInfo(8, 2, MV_PIXEL_MONO8);
    unsigned char pixels[16] = {};
    CCameraHik::ImageCallback(pixels, &info, cam);
    cam->ICloseCamera();
    delete cam;
    EXPECT_EQ(host.frames, 4);
    EXPECT_EQ(host.events, 0);
}

// From here on the frames come from a simulated camera, on the stand-in's thread.

TEST_F(HikTest, FreeRunFramesArriveInOrderWithTheCamerasFormat) {
    openAndGrab(GrabModeFreeRun);
    ASSERT_TRUE(recorder.waitFor(5));
    camera->IStopCamera();
    const std::vector<FrameSeen> frames = recorder.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].camera, camera.get());
        EXPECT_EQ(frames[i].frameCount, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(frames[i].stamp, i + 1);  // the camera's own frame number, in the pixels
        EXPECT_EQ(frames[i].width, 64);
        EXPECT_EQ(frames[i].height, 48);
        EXPECT_EQ(frames[i].format, GRAY8);
        EXPECT_EQ(frames[i].bitsPerPixel, 8);
    }
    // The last frame's pointer stays published after the stop.
    EXPECT_EQ(camera->m_pImageData, frames.back().data);
    EXPECT_EQ(counters().framesDelivered, frames.size());
}

TEST_F(HikTest, HardwareTriggerDeliversOneFramePerPulse) {
    openAndGrab(GrabModeHardwareTrigger);
    for (std::size_t n = 1; n <= 3; ++n) {
        MvSim_PulseLine0("SN1");
        ASSERT_TRUE(recorder.waitFor(n));
    }
    camera->IStopCamera();
    EXPECT_EQ(recorder.count(), 3u);
}

TEST_F(HikTest, DeletingAGrabbingCameraStopsThenDestroysTheHandle) {
    settings.strCameraKey = QStringLiteral("ModelA SN1");
    ICameraObject* host = new CCameraHik(&settings, &recorder);
    ASSERT_EQ(host->IOpenCamera(), 1);
    host->m_eGrabMode = GrabModeFreeRun;
    ASSERT_EQ(host->IStartCamera(), 1);
    ASSERT_TRUE(recorder.waitFor(1));
    MvSim_ClearJournal();
    delete host;  // through the interface, as Camera_Delete does
    recorder.setClosed(true);
    EXPECT_EQ(journal(), (Lines{"MV_CC_StopGrabbing(h1)", "MV_CC_DestroyHandle(h1)"}));
    EXPECT_EQ(counters().openHandles, 0u);
    ASSERT_TRUE(waitStreamIdle());
    EXPECT_EQ(recorder.framesWhileClosed(), 0u);
    EXPECT_EQ(recorder.count(), counters().framesDelivered);
}

// The fault this catches: a frame reaching a closed (or deleted) object while the camera
// delivers as fast as it can.
TEST_F(HikTest, NoFrameArrivesAfterCloseAtFullRate) {
    for (int cycle = 0; cycle < 200; ++cycle) {
        recorder.setClosed(false);
        ASSERT_EQ(camera->IOpenCamera(), 1);
        camera->m_eGrabMode = GrabModeFreeRun;
        ASSERT_EQ(camera->IStartCamera(), 1);
        ASSERT_TRUE(recorder.waitFor(recorder.count() + 1));
        if (cycle % 2) {
            camera->ICloseCamera();
        } else {
            camera.reset();  // delete while grabbing
            camera = std::make_unique<CCameraHik>(&settings, &recorder);
        }
        recorder.setClosed(true);
    }
    ASSERT_TRUE(waitStreamIdle());
    EXPECT_EQ(recorder.framesWhileClosed(), 0u);
    EXPECT_EQ(recorder.count(), counters().framesDelivered);
    EXPECT_EQ(counters().openHandles, 0u);
}

}  // namespace
}  // namespace lxtest
