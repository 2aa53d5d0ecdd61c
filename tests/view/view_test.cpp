// The viewer's window as a person uses it: open camera 1, watch frames, fire triggers, set
// properties, close while streaming. Runs on the offscreen platform against the module and the
// stand-in's simulated cameras, all in this process.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "ViewerFixture.h"
#include "host/CameraModule.h"
#include "lxcam-view/DisplayRange.h"
#include "lxcam-view/FrameAnalysis.h"
#include "lxcam-view/HistogramView.h"
#include "lxcam-view/ImageView.h"
#include "lxcam-view/LogCollector.h"
#include "lxcam-view/MainWindow.h"
#include "tests/support/SimControl.h"

namespace {

using lxview::MainWindow;
using lxview::TriggerMode;
using lxviewtest::makeWindow;
using lxviewtest::ViewerTest;
using lxviewtest::waitUntil;

TEST_F(ViewerTest, OpensCameraOneAndShowsItsFrames) {
    window = makeWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("lxcam-view"));
    auto* list = window->findChild<QComboBox*>(QStringLiteral("cameraList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), QStringLiteral("SimCam-GE1280M SIM-GE-0001"));
    const QString moduleLine = window->findChild<QLabel*>(QStringLiteral("moduleLabel"))->text();
    EXPECT_TRUE(moduleLine.contains(QStringLiteral("lxCam_140.so"))) << moduleLine.toStdString();
    EXPECT_TRUE(moduleLine.contains(QStringLiteral("HIK(140)"))) << moduleLine.toStdString();

    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 3; }));
    EXPECT_EQ(window->imageView()->image().size(), QSize(1280, 1024));
    EXPECT_GE(window->counters().received, window->counters().displayed);
    EXPECT_EQ(window->bannerText(), QString());
    // The frame on screen is the camera's: row 0 carries the stand-in's frame stamp, and
    // the displayed copy is one of the frames received.
    const lxcam::FrameCopy& frame = window->displayedFrame();
    EXPECT_EQ(lxtest::frameStamp(frame.bytes.data(), 1280, 1), frame.index);
}

// The module line names a module beneath the working folder relative to it, and any other by
// its full path (a relative path that climbs out would hide where the module is).
TEST_F(ViewerTest, ModuleLineNamesTheFileRelativeToTheWorkingFolderOnlyBeneathIt) {
    const QFileInfo file(QStringLiteral(LXCAM_MODULE));
    const QString absolute = file.absoluteFilePath();
    // A fresh folder is neither above nor below the module, wherever the checkout lies (the
    // temporary folder itself may hold it).
    const QTemporaryDir beside;
    ASSERT_TRUE(beside.isValid());
    struct Case {
        const char* name;
        QString folder;
        QString shown;
    } cases[] = {
        {"module's own folder", file.absolutePath(), file.fileName()},
        {"above it", file.absoluteDir().absoluteFilePath(QStringLiteral("..")),
         file.absoluteDir().dirName() + QLatin1Char('/') + file.fileName()},
        {"beside it", beside.path(), absolute},
    };
    const QString before = QDir::currentPath();
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir::setCurrent(c.folder)) << c.name;
        window = makeWindow();
        const auto* label = window->findChild<QLabel*>(QStringLiteral("moduleLabel"));
        EXPECT_TRUE(
            label->text().startsWith(QStringLiteral("Module ") + c.shown + QLatin1Char(' ')))
            << c.name << ": " << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), absolute) << c.name;
    }
    QDir::setCurrent(before);
}

TEST_F(ViewerTest, HistogramOfTheMonoTestPatternIsFlat) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    const lxview::Histogram& h = window->histogramView()->histogram();
    ASSERT_EQ(h.channels, 1);
    // The diagonal gradient repeats every 256 pixels and a row is 5 x 256 wide: 5 per row for
    // every level, 5120 in all; the 32 stamp pixels of row 0 move at most one from a level
    // to black or white.
    std::uint64_t total = 0;
    for (int level = 0; level < 256; ++level) {
        total += h.bins[0][level];
        if (level > 0 && level < 255) {
            EXPECT_GE(h.bins[0][level], 5119u) << "level " << level;
            EXPECT_LE(h.bins[0][level], 5120u) << "level " << level;
        }
    }
    EXPECT_EQ(total, 1280u * 1024u);
}

// Each colour format, from cameras 512 pixels wide (two pattern periods per row): a flat
// histogram per channel, and red, green and blue 0, 85 and 170 levels apart under the cursor,
// which catches swapped channels and a wrong sample width.
struct ColourCase {
    const char* name;
    std::uint32_t pixelType;
    std::uint32_t full;  // full scale of a sample
};

class ColourFormatTest : public ViewerTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourFormatTest, ShowsChannelsInOrder) {
    lxtest::setDevices({lxtest::simDevice("Colour", "COL-1", MVSIM_TRANSPORT_USB, 512, 64,
                                          GetParam().pixelType, 60)});
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("Colour COL-1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    EXPECT_FALSE(window->imageView()->image().isNull());

    const lxview::Histogram& h = window->histogramView()->histogram();
    ASSERT_EQ(h.channels, 3);
    for (int c = 0; c < 3; ++c) {
        for (int level = 1; level < 255; ++level) {
            EXPECT_GE(h.bins[c][level], 127u) << "channel " << c << " level " << level;
            EXPECT_LE(h.bins[c][level], 128u) << "channel " << c << " level " << level;
        }
    }
    const auto samples = lxview::pixelAt(window->displayedFrame(), 100, 10);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 3u);
    const std::uint32_t shift = GetParam().full == 255 ? 0 : 8;
    const std::uint32_t r = (*samples)[0] >> shift, g = (*samples)[1] >> shift,
                        b = (*samples)[2] >> shift;
    EXPECT_EQ((g - r) & 0xFF, 85u);
    EXPECT_EQ((b - r) & 0xFF, 170u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ColourFormatTest,
                         ::testing::Values(ColourCase{"RGB24", MV_PIXEL_RGB8_PACKED, 255},
                                           ColourCase{"BGR24", MV_PIXEL_BGR8_PACKED, 255},
                                           ColourCase{"RGB32", MV_PIXEL_RGBA8_PACKED, 255},
                                           ColourCase{"BGR32", MV_PIXEL_BGRA8_PACKED, 255},
                                           ColourCase{"RGB48", MV_PIXEL_RGB16_PACKED, 65535}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ViewerTest, ShowsSixteenBitGrey) {
    lxtest::setDevices(
        {lxtest::simDevice("Deep", "DEEP-1", MVSIM_TRANSPORT_GIGE, 256, 32, MV_PIXEL_MONO16, 60)});
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    const QImage shown = window->imageView()->image();
    ASSERT_FALSE(shown.isNull());
    // Scaled to the screen's 8 bits, not cut to the low byte (that would look like noise).
    const auto samples = lxview::pixelAt(window->displayedFrame(), 100, 10);
    ASSERT_TRUE(samples);
    EXPECT_EQ(qRed(shown.pixel(100, 10)), static_cast<int>((*samples)[0] >> 8));
}

// The darkest and brightest level of a grey picture on screen, row 0 (the frame stamp) left out.
std::pair<int, int> levelSpan(const QImage& image) {
    int darkest = 255, brightest = 0;
    for (int y = 1; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int level = qGray(image.pixel(x, y));
            darkest = std::min(darkest, level);
            brightest = std::max(brightest, level);
        }
    }
    return {darkest, brightest};
}

// As a person chooses it in the window.
void chooseRange(MainWindow& window, lxview::RangeChoice choice) {
    auto* box = window.findChild<QComboBox*>(QStringLiteral("displayRange"));
    ASSERT_NE(box, nullptr);
    const int index = box->findData(int(choice));
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

class TwelveBitCameraTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        lxtest::setDevices({lxtest::simDevice("Deep12", "D12-1", MVSIM_TRANSPORT_GIGE, 512, 64,
                                              MV_PIXEL_MONO12, 60)});
        window = makeWindow();
        ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
        ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
        ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
        window->stopStreaming();  // the frame on screen stays while the range changes
    }
};

// Its samples go up to 4095 of 65535: by default (auto) the picture still goes from black to
// white, each pixel at its sample's place in the histogram's range, and the histogram's bins
// spread over that range. Chosen ranges apply to the frame on screen at once.
TEST_F(TwelveBitCameraTest, IsShownWithItsFullContrast) {
    auto* box = window->findChild<QComboBox*>(QStringLiteral("displayRange"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(window->histogramView()->isVisible());
    EXPECT_EQ(box->currentText(), QStringLiteral("Auto"));
    const lxview::Histogram& h = window->histogramView()->histogram();
    EXPECT_EQ(h.range, (lxview::SampleRange{0, 4095}));
    const QImage shown = window->imageView()->image();
    EXPECT_EQ(levelSpan(shown), std::make_pair(0, 255));
    for (const QPoint p : {QPoint(0, 5), QPoint(100, 10), QPoint(300, 40), QPoint(511, 63)}) {
        const auto sample = lxview::pixelAt(window->displayedFrame(), p.x(), p.y());
        ASSERT_TRUE(sample);
        EXPECT_EQ(qGray(shown.pixel(p)), lxview::screenLevel((*sample)[0], h.range))
            << p.x() << ", " << p.y();
    }
    // 256 levels of the test pattern, one to a bin of 16 values, 128 pixels each.
    ASSERT_EQ(h.bins[0].size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(h.bins[0][i], 128.0, 32.0) << "bin " << i;

    struct Case {
        const char* name;
        lxview::RangeChoice choice;
        lxview::SampleRange range;
        std::pair<int, int> levels;  // darkest, brightest on screen
        std::size_t usedBins;        // the first bins hold every sample in the range
        double aboveShare;           // of the samples, beyond the range
    } cases[] = {
        {"full", lxview::RangeChoice::Full, {0, 65535}, {0, 16}, 16, 0},
        {"12 bits", lxview::RangeChoice::Bits12, {0, 4095}, {0, 255}, 256, 0},
        {"14 bits", lxview::RangeChoice::Bits14, {0, 16383}, {0, 64}, 64, 0},
        {"10 bits", lxview::RangeChoice::Bits10, {0, 1023}, {0, 255}, 256, 0.75},
        {"auto again", lxview::RangeChoice::Auto, {0, 4095}, {0, 255}, 256, 0},
    };
    for (const Case& c : cases) {
        chooseRange(*window, c.choice);
        const lxview::Histogram& now = window->histogramView()->histogram();
        EXPECT_EQ(now.range, c.range) << c.name;
        EXPECT_EQ(levelSpan(window->imageView()->image()), c.levels) << c.name;
        std::uint64_t inBins = 0, inUsed = 0;
        for (std::size_t i = 0; i < now.bins[0].size(); ++i) {
            inBins += now.bins[0][i];
            if (i < c.usedBins)
                inUsed += now.bins[0][i];
        }
        EXPECT_EQ(inUsed, inBins) << c.name << ": samples beyond the first bins";
        EXPECT_EQ(inBins + now.below + now.above, 512u * 64u) << c.name;
        EXPECT_NEAR(double(now.above) / (512 * 64), c.aboveShare, 0.01) << c.name;
    }
}

// A range chosen holds for the camera open; the next camera starts with its frames' default:
// Full for 8-bit frames, Auto for 16-bit ones.
TEST_F(TwelveBitCameraTest, ARangeChosenHoldsUntilACameraOpens) {
    auto* box = window->findChild<QComboBox*>(QStringLiteral("displayRange"));
    chooseRange(*window, lxview::RangeChoice::Bits14);
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    const std::int64_t later = window->counters().displayed + 2;
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= later; }));
    EXPECT_EQ(box->currentText(), QStringLiteral("14 bits"));
    EXPECT_EQ(window->histogramView()->histogram().range, (lxview::SampleRange{0, 16383}));

    struct Case {
        const char* name;
        MvSimDevice camera;
        const char* shown;
        lxview::SampleRange range;
    } cases[] = {
        {"8-bit camera",
         lxtest::simDevice("Flat8", "F8-1", MVSIM_TRANSPORT_GIGE, 512, 64, MV_PIXEL_MONO8, 60),
         "Full",
         {0, 255}},
        {"12-bit camera again",
         lxtest::simDevice("Deep12", "D12-1", MVSIM_TRANSPORT_GIGE, 512, 64, MV_PIXEL_MONO12, 60),
         "Auto",
         {0, 4095}},
    };
    for (const Case& c : cases) {
        window->closeCamera();
        lxtest::setDevices({c.camera});
        window->refreshCameras();
        ASSERT_TRUE(window->openCamera(QStringLiteral("1"))) << c.name;
        ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun)) << c.name;
        ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; })) << c.name;
        EXPECT_EQ(box->currentText(), QLatin1String(c.shown)) << c.name;
        EXPECT_EQ(window->histogramView()->histogram().range, c.range) << c.name;
    }
}

// What is saved is the camera's frame, whatever the range on screen.
TEST_F(TwelveBitCameraTest, SavingKeepsTheCamerasValues) {
    for (const lxview::RangeChoice choice :
         {lxview::RangeChoice::Auto, lxview::RangeChoice::Bits8}) {
        chooseRange(*window, choice);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        QString error;
        ASSERT_TRUE(window->saveSnapshot(path, &error)) << error.toStdString();
        const QImage saved(path);
        ASSERT_EQ(saved.format(), QImage::Format_Grayscale16);
        ASSERT_EQ(saved.size(), QSize(512, 64));
        quint16 brightest = 0;
        for (int y = 0; y < 64; ++y) {
            const auto* row = reinterpret_cast<const quint16*>(saved.constScanLine(y));
            for (int x = 0; x < 512; ++x) {
                brightest = std::max(brightest, row[x]);
                if (x % 37 == 0 && y % 7 == 0) {
                    EXPECT_EQ(row[x], (*lxview::pixelAt(window->displayedFrame(), x, y))[0])
                        << x << ", " << y;
                }
            }
        }
        EXPECT_EQ(brightest, 4095);
    }
}

// With MVSIM_DEVICES naming a file the stand-in cannot use, the window says why there are no
// cameras, as lxcam does.
TEST_F(ViewerTest, NoCamerasFoundGivesTheDeviceFilesReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray content;
        QStringList banner;  // parts of it
    } cases[] = {
        {"unusable file",
         "[camera]\nmodel = M\nserial = S\ntransport = gige\nwidth = 8\nheight = 8\n"
         "pixel_type = sepia\n",
         {QStringLiteral("No cameras found: the simulated cameras' device file is unusable"),
          QStringLiteral("line 7, key pixel_type")}},
        {"file without cameras", "# none\n", {QStringLiteral("No cameras found.")}},
    };
    struct Restore {
        ~Restore() {
            qunsetenv("MVSIM_DEVICES");
            MvSim_Reset();
        }
    } restore;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".ini");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        qputenv("MVSIM_DEVICES", QFile::encodeName(path));
        MvSim_Reset();
        window = makeWindow();
        const QString banner = window->bannerText();
        for (const QString& part : c.banner)
            EXPECT_TRUE(banner.contains(part)) << c.name << ": " << banner.toStdString();
        EXPECT_EQ(banner.contains(path), c.banner.size() > 1) << c.name;
        window.reset();
    }
}

TEST_F(ViewerTest, ATriggerPressGivesOneFrameInSoftwareMode) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::Software));
    ASSERT_TRUE(lxtest::waitStreamIdle()) << "the camera streams without a trigger";
    EXPECT_EQ(lxtest::counters().framesDelivered, 0u);
    EXPECT_EQ(window->counters().received, 0) << "a frame came without a trigger";

    auto* button = window->findChild<QPushButton*>(QStringLiteral("triggerButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed == 1; }));
    ASSERT_TRUE(lxtest::waitStreamIdle());
    EXPECT_EQ(lxtest::counters().framesDelivered, 1u) << "one press, one frame";
    EXPECT_EQ(window->counters().received, 1);

    // Space fires one more, wherever the focus is in the window.
    window->activateWindow();
    window->imageView()->setFocus();
    QTest::keyClick(window->imageView(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed == 2; }));
    ASSERT_TRUE(lxtest::waitStreamIdle());
    EXPECT_EQ(lxtest::counters().framesDelivered, 2u);
    EXPECT_EQ(window->counters().received, 2);
}

TEST_F(ViewerTest, FreeRunHasNoTriggerToFire) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("triggerButton"))->isEnabled());
}

TEST_F(ViewerTest, HardwareModeTakesPulsesOnLineZero) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::Hardware));
    ASSERT_TRUE(lxtest::waitStreamIdle()) << "the camera streams without a pulse";
    EXPECT_EQ(lxtest::counters().framesDelivered, 0u);
    EXPECT_EQ(window->counters().received, 0);
    window->fireTrigger();  // one pulse on the simulated camera's line 0
    ASSERT_TRUE(waitUntil([&] { return window->counters().received == 1; }));
}

// The refusal stands beside the field, in the module's words; no dialog interrupts the stream.
TEST_F(ViewerTest, AnOutOfRangeExposureShowsItsRefusal) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    auto* exposure = window->findChild<QSpinBox*>(QStringLiteral("exposure"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("exposureStatus"));
    ASSERT_NE(exposure, nullptr);
    ASSERT_NE(status, nullptr);

    exposure->setValue(5);  // below the camera's 15
    emit exposure->editingFinished();
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("refused 5")))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QStringLiteral("CCameraHik::ISetProperty")))
        << status->text().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const std::int64_t before = window->counters().received;
    ASSERT_TRUE(waitUntil([&] { return window->counters().received > before + 2; }))
        << "the stream stalled after the refusal";

    exposure->setValue(20000);
    emit exposure->editingFinished();
    EXPECT_EQ(status->text(), QStringLiteral("set to 20000"));
}

TEST_F(ViewerTest, ACameraThatRefusesToOpenShowsWhy) {
    window = makeWindow();
    MvSim_ScriptResult("MV_CC_OpenDevice", 1, MVSIM_E_ACCESS);
    EXPECT_FALSE(window->openCamera(QStringLiteral("1")));
    const QString banner = window->bannerText();
    EXPECT_TRUE(banner.contains(QStringLiteral("refused to open"))) << banner.toStdString();
    EXPECT_TRUE(banner.contains(QStringLiteral("CCameraHik::IOpenCamera"))) << banner.toStdString();
    EXPECT_FALSE(window->streaming());
    // It can be opened once the camera is free.
    EXPECT_TRUE(window->openCamera(QStringLiteral("1")));
    EXPECT_EQ(window->bannerText(), QString());
}

TEST_F(ViewerTest, AModuleThatWillNotLoadShowsWhy) {
    QString error;
    EXPECT_FALSE(lxcam::CameraModule::load(QStringLiteral("/nonexistent/lxCam_140.so"), &error));
    window = std::make_unique<MainWindow>(nullptr, error, 140);
    window->show();
    EXPECT_TRUE(window->bannerText().contains(QStringLiteral("module not found: /nonexistent")))
        << window->bannerText().toStdString();
    EXPECT_FALSE(window->openCamera(QStringLiteral("1")));
}

// Frames keep coming as fast as the camera gives them while the window goes: no frame may
// reach the destroyed window (ASan/TSan watch), and nothing hangs.
// The tool bar's Start, its one checkable action: checked (and named Stop) while streaming.
QAction* startAction(const lxview::MainWindow& window) {
    for (QAction* action : window.findChild<QToolBar*>(QStringLiteral("cameraBar"))->actions()) {
        if (action->isCheckable())
            return action;
    }
    ADD_FAILURE() << "no Start action";
    static QAction none(nullptr);
    return &none;
}

TEST_F(ViewerTest, ClosingWhileStreamingStopsCleanly) {
    lxtest::setDevices(
        {lxtest::simDevice("Fast", "FAST-1", MVSIM_TRANSPORT_GIGE, 64, 48, MV_PIXEL_MONO8, 0)});
    for (int round = 0; round < 10; ++round) {
        window = makeWindow();
        ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
        ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
        ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
        switch (round % 3) {
            case 0:  // the window's close button
                window->close();
                break;
            case 1:  // the camera's Close, then the window goes with wake-ups still queued
                EXPECT_TRUE(startAction(*window)->isChecked());
                window->closeCamera();
                EXPECT_FALSE(startAction(*window)->isChecked()) << "Start is up again";
                break;
            case 2:  // the window destroyed while grabbing
                break;
        }
        window.reset();
        EXPECT_EQ(lxtest::counters().openHandles, 0u) << "round " << round;
        QTest::qWait(2);  // wake-ups posted before the stop are delivered now, or dropped
    }
}

TEST_F(ViewerTest, ReopeningDropsFramesOfTheEarlierSession) {
    lxtest::setDevices(
        {lxtest::simDevice("Fast", "FAST-1", MVSIM_TRANSPORT_GIGE, 64, 48, MV_PIXEL_MONO8, 0),
         lxtest::simDevice("Other", "OTHER-1", MVSIM_TRANSPORT_GIGE, 32, 16, MV_PIXEL_MONO8, 60)});
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    ASSERT_TRUE(window->openCamera(QStringLiteral("2")));
    // The first camera closed, the second not started: no frame is still to come, and none of
    // the earlier session reached the new one.
    ASSERT_TRUE(lxtest::waitStreamIdle());
    EXPECT_EQ(window->counters().received, 0);
    EXPECT_EQ(window->counters().displayed, 0);
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    EXPECT_EQ(window->imageView()->image().size(), QSize(32, 16));
}

TEST_F(ViewerTest, SnapshotSavesTheShownFrame) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("2")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    window->stopStreaming();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    QString error;
    ASSERT_TRUE(window->saveSnapshot(path, &error)) << error.toStdString();
    const QImage saved(path);
    ASSERT_EQ(saved.size(), QSize(640, 480));
    const auto samples = lxview::pixelAt(window->displayedFrame(), 300, 200);
    ASSERT_TRUE(samples);
    EXPECT_EQ(saved.pixel(300, 200),
              qRgb(int((*samples)[0]), int((*samples)[1]), int((*samples)[2])));
}

// Ctrl+S asks for a file name (here answered by the test) and saves the frame shown when the
// keys were pressed, while the stream goes on.
TEST_F(ViewerTest, CtrlSSavesTheShownFrameWhileStreaming) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("2")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    QTemporaryDir dir;
    QString proposed;
    QTimer::singleShot(200, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        dialog->setDirectory(dir.path());
        proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
    });
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(proposed.isEmpty()) << "no file dialog came up";
    // The name carries the number of the frame on screen when the keys were pressed.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^frame_[0-9]+\\.png$")).match(proposed).hasMatch())
        << proposed.toStdString();
    const QImage saved(dir.filePath(proposed));
    EXPECT_EQ(saved.size(), QSize(640, 480)) << window->bannerText().toStdString();
    EXPECT_TRUE(window->streaming());
}

// A save that fails half-way (here the kernel's file-size limit, as a full disk would) names the
// system's reason in the banner, and the file that was there keeps its bytes. Before: the
// banner said "Unknown error", or nothing was said and a truncated file replaced the old one.
TEST_F(ViewerTest, CtrlSOntoAFullDiskSaysWhyAndKeepsTheOldFile) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("2")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old picture\n");
    }
    // The limit holds from the dialog's answer to the end of the save only.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // the write fails, not the process
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;  // not up yet
        poll.stop();
        dialog->setDirectory(dir.path());
        // Typed, as a person would: the folder's listing may still be loading.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) {
            static_cast<QDialog*>(dialog)->reject();
            return;
        }
        name->setText(QStringLiteral("shot.png"));
        rlimit small = saved;
        small.rlim_cur = 1024;
        answered = setrlimit(RLIMIT_FSIZE, &small) == 0;
        dialog->QDialog::accept();  // past the file dialog's question about replacing it
    });
    poll.start(50);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(answered) << "no file dialog came up";
    EXPECT_EQ(window->bannerText().toStdString(),
              QStringLiteral("Snapshot not saved: cannot write %1: %2")
                  .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG)))
                  .toStdString());
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old picture\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(),
              "shot.png");
}

// Loss as the stand-in reports it (where it can make a simulated camera vanish): a banner,
// the last frame kept, the camera closed.
TEST_F(ViewerTest, ALostCameraShowsABanner) {
    using VanishFn = int (*)(const char*);
    auto vanish = reinterpret_cast<VanishFn>(dlsym(RTLD_DEFAULT, "MvSim_VanishDevice"));
    auto giveBack = reinterpret_cast<VanishFn>(dlsym(RTLD_DEFAULT, "MvSim_ReturnDevice"));
    if (vanish == nullptr || giveBack == nullptr)
        GTEST_SKIP() << "this stand-in cannot make a camera vanish";
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    ASSERT_EQ(vanish("SIM-GE-0001"), 0);
    ASSERT_TRUE(waitUntil([&] { return window->counters().lost; }));
    EXPECT_TRUE(window->bannerText().contains(QStringLiteral("Camera lost")));
    EXPECT_FALSE(window->imageView()->image().isNull());
    EXPECT_FALSE(window->streaming());
    // Closed off the GUI thread; the window says when it may be opened again.
    EXPECT_TRUE(waitUntil([&] {
        return window->bannerText().contains(QStringLiteral("reconnect"));
    })) << window->bannerText().toStdString();
    ASSERT_EQ(giveBack("SIM-GE-0001"), 0);
    EXPECT_TRUE(window->openCamera(QStringLiteral("1")));
    EXPECT_FALSE(window->counters().lost);
}

TEST_F(ViewerTest, KeysFitAndShowOneToOne) {
    window = makeWindow();
    window->resize(900, 700);
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    lxview::ImageView* view = window->imageView();
    EXPECT_LT(view->zoom(), 1.0);  // fitted: the 1280 x 1024 frame is larger than the view
    QTest::keyClick(view, Qt::Key_1);
    EXPECT_FALSE(view->fitting());
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    // At 1:1 the view's centre shows the frame's centre pixel (give or take the half pixel of
    // an odd width), and its neighbour one screen pixel to the right.
    const QPoint centre(view->width() / 2, view->height() / 2);
    const QPoint shown = view->framePixelAt(centre);
    EXPECT_LE(std::abs(shown.x() - 640), 1);
    EXPECT_LE(std::abs(shown.y() - 512), 1);
    EXPECT_EQ(view->framePixelAt(centre + QPoint(1, 0)), shown + QPoint(1, 0));
    QTest::keyClick(view, Qt::Key_F);
    EXPECT_TRUE(view->fitting());
}

TEST_F(ViewerTest, RatesFireTriggersAndLinePulsesByThemselves) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    const auto rates = window->findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(rates.size(), 2);  // software rate, line 0 pulses
    rates[0]->setValue(50);
    rates[1]->setValue(50);
    ASSERT_TRUE(window->startStreaming(TriggerMode::Software));
    ASSERT_TRUE(waitUntil([&] { return window->counters().received >= 5; }))
        << "the software trigger rate fired nothing";
    ASSERT_TRUE(window->startStreaming(TriggerMode::Hardware));
    const std::int64_t before = window->counters().received;
    ASSERT_TRUE(waitUntil([&] { return window->counters().received >= before + 5; }))
        << "the line 0 pulse rate fired nothing";
    window->stopStreaming();
}

// The stand-in's stream figures of the open camera: frames it kept back as incomplete.
TEST_F(ViewerTest, IncompleteFramesAreCounted) {
    using FaultFn = int (*)(const char*, std::uint32_t, std::uint32_t, std::uint32_t);
    auto fault = reinterpret_cast<FaultFn>(dlsym(RTLD_DEFAULT, "MvSim_ScriptStreamFault"));
    if (fault == nullptr)
        GTEST_SKIP() << "this stand-in cannot script stream faults";
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_EQ(fault("SIM-GE-0001", 3, 5, 0), 0);
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] {
        return window->counters().framesIncomplete.value_or(0) == 3 &&
               window->counters().displayed >= 1;
    }));
    auto* label = window->findChild<QLabel*>(QStringLiteral("incompleteFrames"));
    ASSERT_TRUE(waitUntil([&] { return label->text() == QStringLiteral("3"); }))
        << label->text().toStdString();
    EXPECT_EQ(window->counters().packetsMissing.value_or(0), 15u);
}

// A free-running stream that goes quiet without a loss (every frame incomplete for a while)
// is reported after 2 s, and the report goes when frames come again.
TEST_F(ViewerTest, AStreamThatGoesQuietIsReported) {
    using FaultFn = int (*)(const char*, std::uint32_t, std::uint32_t, std::uint32_t);
    auto fault = reinterpret_cast<FaultFn>(dlsym(RTLD_DEFAULT, "MvSim_ScriptStreamFault"));
    if (fault == nullptr)
        GTEST_SKIP() << "this stand-in cannot script stream faults";
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));  // 60 frames/s
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    ASSERT_EQ(fault("SIM-GE-0001", 200, 1, 0), 0);  // 3.3 s without a complete frame
    ASSERT_TRUE(waitUntil([&] { return window->bannerText().startsWith("No frame from"); }))
        << window->bannerText().toStdString();
    EXPECT_FALSE(window->counters().lost);
    ASSERT_TRUE(waitUntil([&] { return window->bannerText().isEmpty(); }))
        << window->bannerText().toStdString();
}

TEST_F(ViewerTest, MissedTriggersOfABusyCameraAreCounted) {
    MvSimDevice slow =
        lxtest::simDevice("Slow", "SLOW-1", MVSIM_TRANSPORT_GIGE, 64, 48, MV_PIXEL_MONO8, 0);
    slow.pixelClock = 64 * 48 * 5;  // 200 ms of readout per frame
    lxtest::setDevices({slow});
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::Software));
    window->fireTrigger();
    window->fireTrigger();  // while the first frame is read out
    ASSERT_TRUE(waitUntil([&] { return window->counters().triggersMissed.value_or(0) >= 1; }));
    auto* label = window->findChild<QLabel*>(QStringLiteral("missedTriggers"));
    EXPECT_TRUE(waitUntil([&] { return label->text() == QStringLiteral("1"); }))
        << label->text().toStdString();
    // The stand-in's total goes on; the next session counts its own.
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    EXPECT_EQ(window->counters().triggersMissed.value_or(99), 0u);
}

TEST_F(ViewerTest, ACameraHeldElsewhereShowsTheHolder) {
    window = makeWindow();
    auto other = makeWindow();
    ASSERT_TRUE(other->openCamera(QStringLiteral("1")));
    EXPECT_FALSE(window->openCamera(QStringLiteral("1")));
    const QString banner = window->bannerText();
    EXPECT_TRUE(banner.contains(QStringLiteral("refused to open"))) << banner.toStdString();
    if (dlsym(RTLD_DEFAULT, "MvSim_GetLastRefusal") != nullptr) {
        EXPECT_TRUE(banner.contains(QStringLiteral("The SDK says:"))) << banner.toStdString();
    }
    other.reset();
    EXPECT_TRUE(window->openCamera(QStringLiteral("1")));
}

QString shownText(const MainWindow& window, const QString& wanted) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == wanted)
            return wanted;
    }
    return {};
}

// Under a still cursor the value follows the frames as they come.
TEST_F(ViewerTest, ThePixelUnderTheCursorIsShown) {
    window = makeWindow();
    ASSERT_TRUE(window->openCamera(QStringLiteral("2")));  // RGB, 640 x 480
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= 1; }));
    lxview::ImageView* view = window->imageView();
    QTest::keyClick(view, Qt::Key_1);
    const QPoint centre(view->width() / 2, view->height() / 2);
    const QPoint pixel = view->framePixelAt(centre);
    ASSERT_NE(pixel, QPoint(-1, -1));
    QTest::mouseMove(view, centre);
    ASSERT_TRUE(waitUntil([&] {
        const QString now = lxview::pixelText(window->displayedFrame(), pixel.x(), pixel.y());
        return !now.isEmpty() && shownText(*window, now) == now;
    }));
    // The pattern moves from frame to frame: a later frame's value is shown as well.
    const std::int64_t later = window->counters().displayed + 3;
    ASSERT_TRUE(waitUntil([&] { return window->counters().displayed >= later; }));
    window->stopStreaming();
    // The last frame the display takes after the stop is shown with its value too.
    ASSERT_TRUE(lxtest::waitStreamIdle());
    EXPECT_TRUE(waitUntil([&] {
        const QString last = lxview::pixelText(window->displayedFrame(), pixel.x(), pixel.y());
        return shownText(*window, last) == last;
    }));
}

// The module's per-frame line is counted beside the pane, never listed in it.
TEST_F(ViewerTest, TheLogPaneCountsThePerFrameLine) {
    window = makeWindow();
    const std::int64_t before = lxview::logcollector::frameLines();
    ASSERT_TRUE(window->openCamera(QStringLiteral("1")));
    ASSERT_TRUE(window->startStreaming(TriggerMode::FreeRun));
    ASSERT_TRUE(waitUntil([&] { return window->counters().received >= 5; }));
    window->stopStreaming();
    EXPECT_GE(lxview::logcollector::frameLines() - before, 5);
    auto* pane = window->findChild<QPlainTextEdit*>();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return pane->toPlainText().contains(QStringLiteral("Successfully open camera"));
    })) << pane->toPlainText().toStdString();
    EXPECT_FALSE(pane->toPlainText().contains(QStringLiteral("Hikvision Camera image get")));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lxview::logcollector::install(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
