// lxcam run as a separate process, as a user runs it, against lxCam_140 and the simulated
// cameras of the SDK stand-in (GigE Mono8 1280x1024 and USB RGB8 640x480).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "ToolProcess.h"

namespace {

const QString kGigE = QStringLiteral("SimCam-GE1280M SIM-GE-0001");
const QString kUsb = QStringLiteral("SimCam-U3640C SIM-U3-0002");

// Runs the tool to its end on the stand-in's built-in cameras, or on those of deviceFile.
ToolRun runTool(const QStringList& arguments, const QString& deviceFile = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MVSIM_DEVICES"));  // the built-in cameras, unless told
    if (!deviceFile.isEmpty())
        env.insert(QStringLiteral("MVSIM_DEVICES"), deviceFile);
    env.remove(QStringLiteral("MVSIM_GENICAM"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    return runLxcam(arguments, env);
}

// The stand-in writes the frame number (1 for the first frame after a start) into pixels 0 to
// 31 of row 0, most significant bit first, as all-0xFF or all-0x00 pixels.
std::int64_t stampOf(const QImage& image) {
    // Pixel by pixel: converting a whole large image would use Qt's thread pool, which the
    // thread sanitizer cannot see through.
    std::uint32_t number = 0;
    for (int i = 0; i < 32; ++i) {
        const QRgb p = image.pixel(i, 0);
        const bool set = qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255;
        const bool clear = qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0;
        if (!set && !clear)
            return -1;  // not a stamp: the pixels were shifted or mixed up
        if (set)
            number |= 1u << (31 - i);
    }
    return number;
}

TEST(ToolList, NumbersTheKeysTheModuleReports) {
    const ToolRun run = runTool({QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("HIK(140)"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("  1  ") + kGigE)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("  2  ") + kUsb)) << run.out.toStdString();

    const QJsonObject json = jsonOf(runTool({QStringLiteral("list"), QStringLiteral("--json")}));
    EXPECT_EQ(json.value(QStringLiteral("cameras")).toArray(),
              QJsonArray::fromStringList({kGigE, kUsb}));
    EXPECT_EQ(json.value(QStringLiteral("family")).toString(), QStringLiteral("HIK(140)"));
}

// The SDK file the module runs on: in the build tree the stand-in its search path names. The
// line goes to stderr, so the list on stdout stays as it was.
TEST(ToolList, NamesTheSdkLibraryTheModuleRunsOn) {
    const QString sdk = QFileInfo(QStringLiteral(LXCAM_SDK_LIBRARY)).absoluteFilePath();
    const ToolRun run = runTool({QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("SDK library: %1\n").arg(sdk));
    EXPECT_FALSE(run.out.contains(QStringLiteral("SDK"))) << run.out.toStdString();

    const QJsonObject json = jsonOf(runTool({QStringLiteral("list"), QStringLiteral("--json")}));
    EXPECT_EQ(json.value(QStringLiteral("sdkLibrary")).toString(), sdk);
}

// A module that links no SDK (the refusing stand-in module) has no SDK library to name.
TEST(ToolList, ModuleWithoutSdkHasNoSdkLibrary) {
    const QJsonObject json = jsonOf(runTool(
        {QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--plugins"),
         QStringLiteral(LXCAM_TEST_PLUGINS), QStringLiteral("--family"), QStringLiteral("990")}));
    EXPECT_TRUE(json.contains(QStringLiteral("sdkLibrary")));
    EXPECT_TRUE(json.value(QStringLiteral("sdkLibrary")).isNull());
}

TEST(ToolVersion, PrintsTheProjectVersionAndTheSdkLibrary) {
    const QString sdk = QFileInfo(QStringLiteral(LXCAM_SDK_LIBRARY)).absoluteFilePath();
    const ToolRun run = runTool({QStringLiteral("--version")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              QStringLiteral("lxcam " LXCAM_PROJECT_VERSION "\nSDK library: %1\n").arg(sdk));

    // Without a module the version still stands.
    const ToolRun missing =
        runTool({QStringLiteral("--module"), QStringLiteral("/nonexistent/lxCam_140.so"),
                 QStringLiteral("--version")});
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(missing.out, QStringLiteral("lxcam " LXCAM_PROJECT_VERSION
                                          "\nSDK library: unknown (module not found: "
                                          "/nonexistent/lxCam_140.so)\n"));
}

struct GrabRow {
    const char* name;
    QStringList args;
    QString camera;
    int width, height;
    const char* pixelFormat;
    int bitsPerPixel;
    const char* stopReason;
    std::int64_t frames;    // exact count, or -1: at least one
    std::int64_t triggers;  // expected triggers sent, -1: none (null)
};

void PrintTo(const GrabRow& row, std::ostream* os) {
    *os << row.name;
}

class ToolGrab : public ::testing::TestWithParam<GrabRow> {};

TEST_P(ToolGrab, SummaryMatchesTheRun) {
    const GrabRow& row = GetParam();
    QStringList args{QStringLiteral("grab")};
    args << row.args << QStringLiteral("--json") << QStringLiteral("--timeout")
         << QStringLiteral("20000");
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    const QJsonObject s = jsonOf(run);

    EXPECT_EQ(s.value(QStringLiteral("camera")).toString(), row.camera);
    EXPECT_EQ(s.value(QStringLiteral("family")).toString(), QStringLiteral("HIK(140)"));
    EXPECT_EQ(s.value(QStringLiteral("width")).toInt(), row.width);
    EXPECT_EQ(s.value(QStringLiteral("height")).toInt(), row.height);
    EXPECT_EQ(s.value(QStringLiteral("pixelFormat")).toString(), QLatin1String(row.pixelFormat));
    EXPECT_EQ(s.value(QStringLiteral("bitsPerPixel")).toInt(), row.bitsPerPixel);
    EXPECT_EQ(s.value(QStringLiteral("stopReason")).toString(), QLatin1String(row.stopReason));

    const auto frames = static_cast<std::int64_t>(s.value(QStringLiteral("frames")).toDouble());
    if (row.frames >= 0)
        EXPECT_EQ(frames, row.frames);
    else
        EXPECT_GE(frames, 1);
    // The module counts the frames since the camera was opened; the tool counts its own.
    EXPECT_EQ(s.value(QStringLiteral("moduleFrameCount")).toInt(), frames);
    // The simulated cameras' stream loses nothing.
    const QJsonObject stream = s.value(QStringLiteral("stream")).toObject();
    EXPECT_GE(stream.value(QStringLiteral("completed")).toDouble(), frames);
    for (const char* zero :
         {"incomplete", "underruns", "missingPackets", "resentPackets", "frameGaps"}) {
        EXPECT_EQ(stream.value(QLatin1String(zero)).toDouble(-1), 0) << zero;
    }
    EXPECT_TRUE(s.value(QStringLiteral("lostAfterFrames")).isNull());

    EXPECT_FALSE(run.err.contains(QStringLiteral("incomplete frame"))) << run.err.toStdString();
    if (row.triggers < 0) {
        EXPECT_TRUE(s.value(QStringLiteral("triggersSent")).isNull());
    } else {
        EXPECT_EQ(s.value(QStringLiteral("triggersSent")).toDouble(), row.triggers);
        EXPECT_EQ(s.value(QStringLiteral("missedTriggers")).toDouble(), 0);
    }
    if (frames >= 2) {
        const QJsonObject interval = s.value(QStringLiteral("intervalMs")).toObject();
        const double min = interval.value(QStringLiteral("min")).toDouble();
        const double median = interval.value(QStringLiteral("median")).toDouble();
        const double max = interval.value(QStringLiteral("max")).toDouble();
        EXPECT_GE(min, 0);
        EXPECT_LE(min, median);
        EXPECT_LE(median, max);
        EXPECT_GT(s.value(QStringLiteral("fps")).toDouble(), 0);
    }
}

QStringList words(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolGrab,
    ::testing::Values(
        GrabRow{"FreeRunByKey", QStringList{kGigE} << words("--frames 10"), kGigE, 1280, 1024,
                "GRAY8", 8, "frames", 10, -1},
        GrabRow{"FreeRunByNumber", words("2 --frames 5"), kUsb, 640, 480, "RGB24", 24, "frames", 5,
                -1},
        // Two seconds leave room for the first frame on a loaded machine.
        GrabRow{"FreeRunTimed", words("1 --seconds 2"), kGigE, 1280, 1024, "GRAY8", 8, "seconds",
                -1, -1},
        // Catches a buffer sized by the requested frame count.
        GrabRow{"HugeFrameCountEndsOnTime", words("1 --frames 9223372036854775807 --seconds 2"),
                kGigE, 1280, 1024, "GRAY8", 8, "seconds", -1, -1},
        GrabRow{"SoftwareTriggerEachAfterItsFrame", words("1 --mode software --frames 5"), kGigE,
                1280, 1024, "GRAY8", 8, "frames", 5, 5},
        GrabRow{"SoftwareTriggerAtARate", words("2 --mode software --trigger-rate 10 --frames 4"),
                kUsb, 640, 480, "RGB24", 24, "frames", 4, 4},
        GrabRow{"HardwareTriggerLinePulses", words("1 --mode hardware --line-rate 10 --frames 4"),
                kGigE, 1280, 1024, "GRAY8", 8, "frames", 4, 4}),
    [](const ::testing::TestParamInfo<GrabRow>& p) { return std::string(p.param.name); });

TEST(ToolProperties, RefusalsAreReportedAndTheGrabStillRuns) {
    const ToolRun ok =
        runTool({QStringLiteral("grab"), QStringLiteral("2"), QStringLiteral("--frames"),
                 QStringLiteral("2"), QStringLiteral("--white-balance"),
                 QStringLiteral("1100,1024,1500"), QStringLiteral("--json")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    const QJsonArray accepted = jsonOf(ok).value(QStringLiteral("properties")).toArray();
    ASSERT_EQ(accepted.size(), 3);
    for (const QJsonValue& p : accepted)
        EXPECT_TRUE(p.toObject().value(QStringLiteral("accepted")).toBool());

    const ToolRun refused =
        runTool({QStringLiteral("grab"), QStringLiteral("1"), QStringLiteral("--frames"),
                 QStringLiteral("2"), QStringLiteral("--exposure"), QStringLiteral("2147483647"),
                 QStringLiteral("--json")});
    EXPECT_EQ(refused.exitCode, 8) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("refused exposure 2147483647")))
        << refused.err.toStdString();
    const QJsonObject s = jsonOf(refused);
    EXPECT_EQ(s.value(QStringLiteral("frames")).toInt(), 2);
    const QJsonObject p = s.value(QStringLiteral("properties")).toArray().at(0).toObject();
    EXPECT_EQ(p.value(QStringLiteral("name")).toString(), QStringLiteral("exposure"));
    EXPECT_FALSE(p.value(QStringLiteral("accepted")).toBool(true));
}

struct SaveRow {
    const char* name;
    QString camera;
    int width, height;
};

void PrintTo(const SaveRow& row, std::ostream* os) {
    *os << row.name;
}

class ToolSave : public ::testing::TestWithParam<SaveRow> {};

// Software triggers make the frame numbers exact: the third frame carries stamp 3.
TEST_P(ToolSave, LastFrameDecodesToTheCameraSizeWithItsFrameNumber) {
    const NoLeakCheck noLeakCheck;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("last.png"));
    const ToolRun run =
        runTool({QStringLiteral("grab"), GetParam().camera, QStringLiteral("--mode"),
                 QStringLiteral("software"), QStringLiteral("--frames"), QStringLiteral("3"),
                 QStringLiteral("--save"), path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(path)) << run.out.toStdString();  // the summary names it
    const QImage image(path, "png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), GetParam().width);
    EXPECT_EQ(image.height(), GetParam().height);
    EXPECT_EQ(stampOf(image), 3);
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolSave,
                         ::testing::Values(SaveRow{"GigEMono8", kGigE, 1280, 1024},
                                           SaveRow{"UsbRgb8", kUsb, 640, 480}),
                         [](const ::testing::TestParamInfo<SaveRow>& p) {
                             return std::string(p.param.name);
                         });

// The formats the built-in cameras do not have: RGBA8 (announced as RGB32) and RGB16
// (announced as RGB48, saved as a 16-bit PNG).
TEST(ToolSave, WideAndPaddedColourFormatsKeepTheirSamples) {
    QTemporaryDir dir;
    const QString devices = dir.filePath(QStringLiteral("devices.ini"));
    QFile file(devices);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "[camera]\nmodel = SimCam-RGBA\nserial = SIM-RGBA-1\ntransport = usb\n"
        "width = 96\nheight = 40\npixel_type = rgba8\nframe_rate = 60\n"
        "[camera]\nmodel = SimCam-RGB16\nserial = SIM-RGB16-2\ntransport = gige\n"
        "width = 80\nheight = 50\npixel_type = rgb16\nframe_rate = 60\n");
    file.close();

    struct {
        const char* number;
        const char* format;
        int bits, width, height, savedBitPlanes;
    } rows[] = {{"1", "RGB32", 32, 96, 40, 24}, {"2", "RGB48", 48, 80, 50, 48}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const QString path = dir.filePath(QStringLiteral("%1.png").arg(QLatin1String(row.format)));
        const ToolRun run =
            runTool({QStringLiteral("grab"), QLatin1String(row.number), QStringLiteral("--mode"),
                     QStringLiteral("software"), QStringLiteral("--frames"), QStringLiteral("2"),
                     QStringLiteral("--save"), path, QStringLiteral("--json")},
                    devices);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject s = jsonOf(run);
        EXPECT_EQ(s.value(QStringLiteral("pixelFormat")).toString(), QLatin1String(row.format));
        EXPECT_EQ(s.value(QStringLiteral("bitsPerPixel")).toInt(), row.bits);
        const QImage image(path, "png");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), row.width);
        EXPECT_EQ(image.height(), row.height);
        EXPECT_EQ(image.bitPlaneCount(), row.savedBitPlanes);
        EXPECT_EQ(stampOf(image), 2);
    }
}

// The stand-in's pattern in the second frame after a start (pool slot 1): the 8-bit level of
// channel c (0 red, 1 green, 2 blue) at x, y.
unsigned secondFrameLevel(int x, int y, int c) {
    return static_cast<unsigned>(x + y + 16 + 85 * c) & 0xFFu;
}
// A level as a sample of `bits` significant bits: its top bits repeated below.
unsigned widened(unsigned level, int bits) {
    return bits == 8 ? level : (level << (bits - 8)) | (level >> (16 - bits));
}
// The colour of the R G / G B mosaic at x, y.
int mosaic(int x, int y) {
    return (y % 2) + (x % 2);
}

struct SampleRow {
    const char* name;
    const char* pixelType;  // in the device file
    const char* format;     // announced
    int bits;
    int savedBitPlanes;  // per pixel in the PNG
    // The samples of the frame at x, y as the camera put them: one (grey) or red, green, blue.
    std::function<std::vector<unsigned>(int, int)> expected;
};

void PrintTo(const SampleRow& row, std::ostream* os) {
    *os << row.name;
}

class ToolSaveSamples : public ::testing::TestWithParam<SampleRow> {};

// The samples of a saved image at x, y: one for grey, red, green and blue for colour.
std::vector<unsigned> samplesOf(const QImage& image, int x, int y) {
    switch (image.format()) {
        case QImage::Format_Grayscale8:
            return {image.constScanLine(y)[x]};
        case QImage::Format_Grayscale16:
            return {reinterpret_cast<const quint16*>(image.constScanLine(y))[x]};
        default: {
            const QRgb p = image.pixel(x, y);
            return {static_cast<unsigned>(qRed(p)), static_cast<unsigned>(qGreen(p)),
                    static_cast<unsigned>(qBlue(p))};
        }
    }
}

// What the camera put in each sample is what the PNG holds: 16-bit containers keep their
// significant bits where they were (a Mono12 frame reads 0 .. 4095, not scaled), and blue-first
// frames come out with red and blue in their places.
TEST_P(ToolSaveSamples, TheSavedPngHoldsTheCamerasSamples) {
    const SampleRow& row = GetParam();
    constexpr int kWidth = 48, kHeight = 6;
    QTemporaryDir dir;
    const QString devices = dir.filePath(QStringLiteral("devices.ini"));
    QFile file(devices);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[camera]\nmodel = SimCam-Formats\nserial = SIM-F-1\n"
                              "transport = gige\nwidth = %1\nheight = %2\npixel_type = %3\n")
                   .arg(kWidth)
                   .arg(kHeight)
                   .arg(QLatin1String(row.pixelType))
                   .toUtf8());
    file.close();
    const QString path = dir.filePath(QStringLiteral("last.png"));
    const QStringList grab{QStringLiteral("grab"),     QStringLiteral("1"),
                           QStringLiteral("--mode"),   QStringLiteral("software"),
                           QStringLiteral("--frames"), QStringLiteral("2"),
                           QStringLiteral("--save"),   path};

    const ToolRun text = runTool(grab, devices);
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("image      %1 x %2 %3 (%4 bits per pixel)\n")
                                      .arg(kWidth)
                                      .arg(kHeight)
                                      .arg(QLatin1String(row.format))
                                      .arg(row.bits)))
        << text.out.toStdString();
    const ToolRun json = runTool(grab + QStringList{QStringLiteral("--json")}, devices);
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject s = jsonOf(json);
    EXPECT_EQ(s.value(QStringLiteral("pixelFormat")).toString(), QLatin1String(row.format));
    EXPECT_EQ(s.value(QStringLiteral("bitsPerPixel")).toInt(), row.bits);

    const QImage image(path, "png");
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.bitPlaneCount(), row.savedBitPlanes);
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    // Row 0 carries the stamp of frame 2 (bit 30 set, the rest clear) and, from pixel 32 on,
    // that of the trigger it answers, also 2 (its set bit lies past this narrow row); then the
    // pattern.
    const std::vector<unsigned> set = row.expected(-1, -1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::vector<unsigned> want = row.expected(x, y);
            if (y == 0 && x < 64)
                want = x == 30 || x == 62 ? set : std::vector<unsigned>(want.size(), 0);
            ASSERT_EQ(samplesOf(image, x, y), want) << "x " << x << " y " << y;
        }
    }
}

// expected(-1, -1) answers a set stamp pixel: full scale of the significant bits.
std::function<std::vector<unsigned>(int, int)> grey(int bits, bool bayer) {
    return [bits, bayer](int x, int y) -> std::vector<unsigned> {
        if (x < 0)
            return {(1u << bits) - 1};
        return {widened(secondFrameLevel(x, y, bayer ? mosaic(x, y) : 0), bits)};
    };
}
std::vector<unsigned> colour(int x, int y) {
    if (x < 0)
        return {255, 255, 255};
    return {secondFrameLevel(x, y, 0), secondFrameLevel(x, y, 1), secondFrameLevel(x, y, 2)};
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ToolSaveSamples,
    ::testing::Values(SampleRow{"Mono10", "mono10", "GRAY16", 16, 16, grey(10, false)},
                      SampleRow{"Mono12", "mono12", "GRAY16", 16, 16, grey(12, false)},
                      SampleRow{"Mono16", "mono16", "GRAY16", 16, 16, grey(16, false)},
                      SampleRow{"BayerRG8", "bayerrg8", "GRAY8", 8, 8, grey(8, true)},
                      SampleRow{"BayerRG16", "bayerrg16", "GRAY16", 16, 16, grey(16, true)},
                      SampleRow{"Bgr8", "bgr8", "BGR24", 24, 24, colour},
                      SampleRow{"Bgra8", "bgra8", "BGR32", 32, 24, colour},
                      SampleRow{"Rgb8", "rgb8", "RGB24", 24, 24, colour}),
    [](const ::testing::TestParamInfo<SampleRow>& p) { return std::string(p.param.name); });

TEST(ToolSaveEvery, WritesEveryKthFrameWithItsOwnPixels) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("frames"));
    const ToolRun run = runTool(
        {QStringLiteral("grab"), QStringLiteral("2"), QStringLiteral("--mode"),
         QStringLiteral("software"), QStringLiteral("--frames"), QStringLiteral("6"),
         QStringLiteral("--save-every"), QStringLiteral("2"), out, QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(jsonOf(run).value(QStringLiteral("saved")).toArray().size(), 3);
    EXPECT_FALSE(run.err.contains(QStringLiteral("nothing was saved"))) << run.err.toStdString();
    for (int n : {2, 4, 6}) {
        const QString file =
            QDir(out).filePath(QStringLiteral("frame_%1.png").arg(n, 6, 10, QLatin1Char('0')));
        const QImage image(file, "png");
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        EXPECT_EQ(stampOf(image), n) << file.toStdString();
    }
}

// Each written frame's buffer goes back to the pool: with buffers kept, every save after the
// pool's four would be skipped. Each trigger waits for its frame, whose save is written before
// the next trigger, so no save is skipped.
TEST(ToolSaveEvery, BuffersReturnToThePoolSoNoSaveIsSkipped) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("frames"));
    const ToolRun run = runTool(
        {QStringLiteral("grab"), QStringLiteral("2"), QStringLiteral("--mode"),
         QStringLiteral("software"), QStringLiteral("--frames"), QStringLiteral("10"),
         QStringLiteral("--save-every"), QStringLiteral("1"), out, QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject s = jsonOf(run);
    EXPECT_EQ(s.value(QStringLiteral("saved")).toArray().size(), 10);
    EXPECT_EQ(s.value(QStringLiteral("savesSkipped")).toInt(-1), 0);
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 10);
}

// A frame announced as None (a Mono4p camera) has no layout to save by: it is counted, each
// save it would have been is named in the summary, stderr says why, and no file is written. The
// run itself succeeded.
TEST(ToolSave, FramesAnnouncedAsNoneAreCountedNotSaved) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("last.png"));
    const QString every = dir.filePath(QStringLiteral("frames"));
    const QStringList grab{QStringLiteral("--plugins"),
                           QStringLiteral(LXCAM_TEST_PLUGINS),
                           QStringLiteral("--family"),
                           QStringLiteral("993"),
                           QStringLiteral("grab"),
                           QStringLiteral("1"),
                           QStringLiteral("--mode"),
                           QStringLiteral("software"),
                           QStringLiteral("--frames"),
                           QStringLiteral("3"),
                           QStringLiteral("--save"),
                           path,
                           QStringLiteral("--save-every"),
                           QStringLiteral("1"),
                           every};

    const ToolRun text = runTool(grab);
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("frames     3 in ")));
    EXPECT_TRUE(text.out.contains(QStringLiteral("image      8 x 4 None (4 bits per pixel)\n")))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(
        QStringLiteral("not saved  4 frames (pixel format None: no layout to save by)\n")))
        << text.out.toStdString();
    EXPECT_FALSE(text.out.contains(QStringLiteral("saved      ")));
    EXPECT_TRUE(
        text.err.contains(QStringLiteral("lxcam: the last frame was announced as None (4 "
                                         "bits per pixel): no layout to save by, not "
                                         "saved\n")))
        << text.err.toStdString();
    EXPECT_TRUE(
        text.err.contains(QStringLiteral("lxcam: 3 of the frames to save were announced "
                                         "as None")))
        << text.err.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(every).entryList(QDir::Files).isEmpty());

    const ToolRun json = runTool(grab + QStringList{QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject s = jsonOf(json);
    EXPECT_EQ(s.value(QStringLiteral("frames")).toInt(), 3);
    EXPECT_EQ(s.value(QStringLiteral("pixelFormat")).toString(), QStringLiteral("None"));
    EXPECT_EQ(s.value(QStringLiteral("bitsPerPixel")).toInt(), 4);
    EXPECT_EQ(s.value(QStringLiteral("savesWithoutFormat")).toInt(), 4);
    EXPECT_EQ(s.value(QStringLiteral("saved")).toArray().size(), 0);
}

// One frame to save without a layout is still named, in the singular.
TEST(ToolSave, OneFrameAnnouncedAsNoneIsNamed) {
    QTemporaryDir dir;
    const ToolRun run =
        runTool({QStringLiteral("--plugins"), QStringLiteral(LXCAM_TEST_PLUGINS),
                 QStringLiteral("--family"), QStringLiteral("993"), QStringLiteral("grab"),
                 QStringLiteral("1"), QStringLiteral("--mode"), QStringLiteral("software"),
                 QStringLiteral("--frames"), QStringLiteral("1"), QStringLiteral("--save-every"),
                 QStringLiteral("1"), dir.filePath(QStringLiteral("frames")),
                 QStringLiteral("--save"), dir.filePath(QStringLiteral("last.png"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("lxcam: 1 of the frames to save was announced as None")))
        << run.err.toStdString();
    // The run's one frame is its last: named as such, not as a frame that could not be copied.
    EXPECT_TRUE(run.err.contains(QStringLiteral("lxcam: the last frame was announced as None")))
        << run.err.toStdString();
}

struct ErrorRow {
    const char* name;
    QStringList args;
    int exitCode;
    const char* errMentions;
};

void PrintTo(const ErrorRow& row, std::ostream* os) {
    *os << row.name;
}

class ToolErrors : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(ToolErrors, EndWithTheirOwnExitCodeAndAReason) {
    const ToolRun run = runTool(GetParam().args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().errMentions)))
        << run.err.toStdString();
}

QStringList fakeModule(int family) {
    return {QStringLiteral("--plugins"), QStringLiteral(LXCAM_TEST_PLUGINS),
            QStringLiteral("--family"), QString::number(family)};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolErrors,
    ::testing::Values(
        ErrorRow{"BadArgument", words("grab 1 --frames none"), 2, "--frames"},
        ErrorRow{"NoCommand", {}, 2, "no command"},
        ErrorRow{"ModuleFileMissing", words("--module /nonexistent/lxCam_140.so list"), 3,
                 "module not found"},
        ErrorRow{"NoModuleForFamily", fakeModule(150) << QStringLiteral("list"), 3, "lxCam_150.so"},
        ErrorRow{"ModuleNotALibrary", fakeModule(992) << QStringLiteral("list"), 3,
                 "cannot be loaded"},
        ErrorRow{"ModuleWithoutExports", fakeModule(991) << QStringLiteral("list"), 3,
                 "does not export Camera_Create and Camera_Delete"},
        ErrorRow{"UnknownKeyListsThePresentOnes",
                 {QStringLiteral("grab"), QStringLiteral("SimCam-GE1280M SIM-GE-9999")},
                 4,
                 "SimCam-U3640C SIM-U3-0002"},
        ErrorRow{"NumberBeyondTheList", words("grab 3"), 4, "no camera"},
        ErrorRow{"ModuleCreatesNoCameraToList", fakeModule(994) << QStringLiteral("list"), 3,
                 "the module created no camera object"},
        ErrorRow{"ModuleCreatesNoCameraToGrab",
                 fakeModule(994) << QStringLiteral("grab") << QStringLiteral("1"), 3,
                 "the module created no camera object"},
        ErrorRow{"OpenRefused",
                 fakeModule(990) << QStringLiteral("grab") << QStringLiteral("Refusing open-0001"),
                 5, "refused to open"},
        ErrorRow{"StartRefused",
                 fakeModule(990) << QStringLiteral("grab") << QStringLiteral("Refusing start-0002"),
                 6, "refused to start"},
        // Nothing pulses the line: the hardware-triggered camera stays silent.
        ErrorRow{"NoFrameBeforeTheTimeout", words("grab 1 --mode hardware --timeout 300"), 7,
                 "no frame within 300 ms"},
        ErrorRow{"SaveIntoMissingFolder", words("grab 1 --save /nonexistent/dir/x.png"), 2,
                 "no folder"}),
    [](const ::testing::TestParamInfo<ErrorRow>& p) { return std::string(p.param.name); });

TEST(ToolErrors, TimeoutStillPrintsTheSummary) {
    const ToolRun run = runTool(words("grab 1 --mode hardware --timeout 200 --json"));
    EXPECT_EQ(run.exitCode, 7);
    const QJsonObject s = jsonOf(run);
    EXPECT_EQ(s.value(QStringLiteral("frames")).toInt(-1), 0);
    EXPECT_EQ(s.value(QStringLiteral("stopReason")).toString(), QStringLiteral("timeout"));
}

// The module writes a warning line per frame: hidden unless asked for.
TEST(ToolLog, ModuleLinesAreHiddenShownOrWrittenToAFile) {
    const QString frameLine = QStringLiteral("Hikvision Camera image get:");
    const ToolRun quiet = runTool(words("grab 1 --frames 3"));
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_FALSE(quiet.err.contains(frameLine)) << quiet.err.toStdString();
    EXPECT_FALSE(quiet.err.contains(QLatin1Char('\r')));  // no progress line into a pipe

    const ToolRun verbose = runTool(words("grab 1 --frames 3 --verbose"));
    EXPECT_EQ(verbose.exitCode, 0);
    // At least: frames that arrive while the camera stops are logged by the module too.
    EXPECT_GE(verbose.err.count(frameLine), 3) << verbose.err.toStdString();

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("module.log"));
    const ToolRun logged = runTool(words("grab 1 --frames 3 --log") << logPath);
    EXPECT_EQ(logged.exitCode, 0);
    EXPECT_FALSE(logged.err.contains(frameLine));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_GE(text.count(frameLine), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Successfully open camera:"))) << text.toStdString();
}

// One holder per simulated camera across processes. The test program's own lock folder (which
// lxcam inherits) is where the processes meet.
TEST(ToolHolder, ASecondProcessIsRefusedWithTheHoldersPidUntilTheHolderDies) {
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MVSIM_DEVICES"));
    env.remove(QStringLiteral("MVSIM_GENICAM"));
    holder.setProcessEnvironment(env);
    holder.start(QStringLiteral(LXCAM_TOOL), words("grab 1 --seconds 120 --no-progress"));
    ASSERT_TRUE(holder.waitForStarted(30000));
    const QString pid = QString::number(holder.processId());

    // Holding once its pid stands in the camera's lock file.
    QFile lockFile(QString::fromLocal8Bit(qgetenv("MVSIM_LOCK_DIR")) +
                   QStringLiteral("/SimCam-GE1280M_SIM-GE-0001.lock"));
    bool holding = false;
    for (int attempt = 0; attempt < 600 && !holding; ++attempt) {
        if (lockFile.open(QIODevice::ReadOnly)) {
            holding = lockFile.readAll().trimmed() == pid.toUtf8();
            lockFile.close();
        }
        if (!holding)
            QThread::msleep(50);
    }
    ASSERT_TRUE(holding) << "the first lxcam did not take the camera";

    const ToolRun second = runTool(words("grab 1 --frames 1"));
    EXPECT_EQ(second.exitCode, 5) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QStringLiteral("lxcam: the camera is held by another process "
                                                   "(pid ") +
                                    pid + QLatin1Char(')')))
        << second.err.toStdString();
    // Under --json the holder comes as the object's refusal.
    const ToolRun secondJson = runTool(words("grab 1 --frames 1 --json"));
    EXPECT_EQ(secondJson.exitCode, 5) << secondJson.err.toStdString();
    const QJsonObject refused = jsonOf(secondJson);
    EXPECT_EQ(refused.value(QStringLiteral("exitCode")).toInt(), 5);
    EXPECT_EQ(refused.value(QStringLiteral("camera")).toString(), kGigE);
    EXPECT_EQ(refused.value(QStringLiteral("refusal")).toString(),
              QStringLiteral("held by another process (pid %1)").arg(pid))
        << secondJson.out.toStdString();
    // The other camera is not held.
    EXPECT_EQ(runTool(words("grab 2 --frames 1")).exitCode, 0);

    // Killed without a chance to close: the kernel releases the camera.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(30000));
    const ToolRun after = runTool(words("grab 1 --frames 2"));
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
}

// A lock folder others may write to would let a second process hold the camera too: the camera
// stays closed and lxcam says why.
TEST(ToolHolder, AnUnsafeLockFolderKeepsTheCameraClosedWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::WriteGroup | QFile::ExeGroup));
    const QByteArray saved = qgetenv("MVSIM_LOCK_DIR");
    qputenv("MVSIM_LOCK_DIR", folder.toLocal8Bit());
    const ToolRun run = runTool(words("grab 1 --frames 1"));
    qputenv("MVSIM_LOCK_DIR", saved);
    EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
    // The stand-in's reason holds 127 bytes, so a long TMPDIR cuts the folder's name short.
    const QString says = QStringLiteral(
        "lxcam: the camera is kept closed, its lock folder is writable by its group (mode 0770): ");
    const int at = run.err.indexOf(says);
    ASSERT_GE(at, 0) << run.err.toStdString();
    const QString named = run.err.mid(at + says.size()).section(QLatin1Char('\n'), 0, 0);
    EXPECT_FALSE(named.isEmpty());
    EXPECT_TRUE(folder.startsWith(named)) << named.toStdString();
}

}  // namespace
