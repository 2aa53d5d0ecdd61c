// IOpenCamera: key parsing, device matching, every refused SDK step, reopening.

#include "HikFixture.h"

namespace lxtest {
namespace {

const std::string kOpenTail = "  -  CCameraHik::IOpenCamera";

std::string found(const std::string& key) {
    return "D Found camera  \"" + key + "\"" + kOpenTail;
}
std::string opened(const std::string& key) {
    return "D Successfully open camera:  \"" + key + "\"" + kOpenTail;
}
std::string warning(const std::string& text) {
    return "W " + text + kOpenTail;
}

struct KeyCase {
    const char* name;
    const char* key;
    std::int32_t result;
    Lines calls;
    Lines logs;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenKeyTest : public HikTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OpenKeyTest, OpensTheDeviceTheKeyNames) {
    const KeyCase& c = GetParam();
    settings.strCameraKey = QString::fromUtf8(c.key);
    MvSim_ClearJournal();

    EXPECT_EQ(camera->IOpenCamera(), c.result);

    EXPECT_EQ(journal(), c.calls);
    EXPECT_EQ(logged(), c.logs);
    EXPECT_EQ(camera->m_bOpened, c.result == 1);
    EXPECT_EQ(camera->m_hDevice != nullptr, c.result == 1);
}

const std::string kNotValid = "W Not valid camera key:";

INSTANTIATE_TEST_SUITE_P(
    Keys, OpenKeyTest,
    ::testing::Values(KeyCase{"Plain",
                              "ModelA SN1",
                              1,
                              openCalls("SN1"),
                              {found("ModelA SN1"), opened("ModelA SN1")}},
                      KeyCase{"BlanksAroundAndBetween",
                              "  ModelA    SN1 ",
                              1,
                              openCalls("SN1"),
                              {found("  ModelA    SN1 "), opened("  ModelA    SN1 ")}},
                      KeyCase{"ThirdPartIgnored",
                              "ModelB SN2 extra",
                              1,
                              openCalls("SN2"),
                              {found("ModelB SN2 extra"), opened("ModelB SN2 extra")}},
                      KeyCase{"Empty", "", 0, {}, {kNotValid + " \"\"" + kOpenTail}},
                      KeyCase{"BlanksOnly", "   ", 0, {}, {kNotValid + " \"   \"" + kOpenTail}},
                      KeyCase{"OnePart", "ModelA", 0, {}, {kNotValid + " \"ModelA\"" + kOpenTail}},
                      // A tab does not separate parts, so model and serial form one part.
                      KeyCase{"TabIsNoSeparator",
                              "ModelA\tSN1",
                              0,
                              {},
                              {kNotValid + " \"ModelA\\tSN1\"" + kOpenTail}},
                      // A key that names no device reads parameters without a handle.
                      KeyCase{"CaseDiffers",
                              "modela SN1",
                              0,
                              {"MV_CC_EnumDevices(5)"},
                              {warning("Failed to get camera parameters.")}},
                      KeyCase{"SerialOfAnotherModel",
                              "ModelA SN2",
                              0,
                              {"MV_CC_EnumDevices(5)"},
                              {warning("Failed to get camera parameters.")}},
                      // The serial compares case by case as the model does.
                      KeyCase{"SerialCaseDiffers",
                              "ModelA sn1",
                              0,
                              {"MV_CC_EnumDevices(5)"},
                              {warning("Failed to get camera parameters.")}},
                      // Whole texts match, never a prefix of either side.
                      KeyCase{"ModelIsAPrefix",
                              "Model SN1",
                              0,
                              {"MV_CC_EnumDevices(5)"},
                              {warning("Failed to get camera parameters.")}},
                      KeyCase{"SerialIsAPrefix",
                              "ModelA SN",
                              0,
                              {"MV_CC_EnumDevices(5)"},
                              {warning("Failed to get camera parameters.")}},
                      KeyCase{"ModelExtendsTheDevices",
                              "ModelAB SN1",
                              0,
                              {"MV_CC_EnumDevices(5)"},
                              {warning("Failed to get camera parameters.")}},
                      KeyCase{"SerialExtendsTheDevices",
                              "ModelA SN12",
                              0,
                              {"MV_CC_EnumDevices(5)"},
                              {warning("Failed to get camera parameters.")}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HikTest, OfTwoDevicesWithOneModelTheSerialNumberDecides) {
    setDevices({simDevice("Same", "S1"), simDevice("Same", "S2")});
    settings.strCameraKey = QStringLiteral("Same S2");
    MvSim_ClearJournal();
    ASSERT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(journal(), openCalls("S2"));
}

TEST_F(HikTest, OfTwoEqualRecordsTheFirstIsOpened) {
    setDevices({simDevice("Twin", "T1", MVSIM_TRANSPORT_GIGE, 40, 30),
                simDevice("Twin", "T1", MVSIM_TRANSPORT_USB, 20, 10)});
    settings.strCameraKey = QStringLiteral("Twin T1");
    ASSERT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(camera->m_nWidth, 40);
    EXPECT_EQ(camera->m_nHeight, 30);
}

// A device may fill its text fields completely; the texts must end at the field.
TEST_F(HikTest, TextsThatFillTheirFieldsStillMatch) {
    const std::string model(32, 'M');
    const std::string serial(16, 'S');
    setDevices({simDevice(model, serial)});
    settings.strCameraKey = QString::fromStdString(model + " " + serial);
    EXPECT_EQ(camera->IOpenCamera(), 1);
}

TEST_F(HikTest, OpenReadsWidthHeightAndPixelType) {
    settings.strCameraKey = QStringLiteral("ModelB SN2");
    ASSERT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(camera->m_nWidth, 32);
    EXPECT_EQ(camera->m_nHeight, 16);
    EXPECT_EQ(camera->m_nSdkPixelType, MV_PIXEL_RGB8_PACKED);
    EXPECT_EQ(camera->m_nFrameCount, 0);
    EXPECT_FALSE(camera->m_bGrabbing);
    // Opening announces no frame format and leaves the grab modes alone.
    EXPECT_EQ(camera->m_ePixelFormat, None);
    EXPECT_EQ(camera->m_eAppliedGrabMode, GrabModeNone);
    EXPECT_EQ(camera->m_eGrabMode, GrabModeHardwareTrigger);
}

// The fault this catches: the success line written before the object is marked open and its
// frame counter reset, so a handler that looks at the object when the line arrives sees it
// still closed, with the last opening's count.
TEST_F(HikTest, TheSuccessLineFindsTheCameraOpen) {
    open();
    MvFrameOutInfo info{};
    info.nWidth = 8;
    info.nHeight = 2;
    info.enPixelType = MV_PIXEL_MONO8;
    unsigned char pixels[16] = {};
    CCameraHik::ImageCallback(pixels, &info, camera.get());
    CCameraHik::ImageCallback(pixels, &info, camera.get());
    camera->ICloseCamera();
    ASSERT_EQ(camera->m_nFrameCount, 2);

    static CCameraHik* observed;
    static bool openedAtLine;
    static std::int32_t countAtLine;
    static int successLines;
    observed = camera.get();
    openedAtLine = false;
    countAtLine = -1;
    successLines = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (!text.startsWith(QLatin1String("Successfully open camera")))
                return;
            ++successLines;
            openedAtLine = observed->m_bOpened;
            countAtLine = observed->m_nFrameCount;
        });
    const std::int32_t result = camera->IOpenCamera();
    qInstallMessageHandler(previous);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(successLines, 1);
    EXPECT_TRUE(openedAtLine);
    EXPECT_EQ(countAtLine, 0);
}

TEST_F(HikTest, OpenOnAnOpenCameraAnswersOneAndDoesNothing) {
    open();
    EXPECT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(journal(), Lines{});
    EXPECT_EQ(log.lines(), Lines{});
}

TEST_F(HikTest, NullSettingsRefuseToOpen) {
    CCameraHik orphan(nullptr, &recorder);
    MvSim_ClearJournal();
    EXPECT_EQ(orphan.m_nBitsPerPixel, 0);
    EXPECT_EQ(orphan.IOpenCamera(), 0);
    EXPECT_EQ(journal(), Lines{});
    EXPECT_EQ(log.lines(), Lines{});
}

struct RefusedStep {
    const char* name;
    const char* operation;
    std::size_t callsMade;  // of openCalls(), up to and including the refused one
    bool destroysHandle;
    std::string warning;
    std::int32_t width, height;  // what stays stored
};

class OpenRefusedTest : public HikTest, public ::testing::WithParamInterface<RefusedStep> {};

TEST_P(OpenRefusedTest, FailsReleasesTheHandleAndCanBeRetried) {
    const RefusedStep& c = GetParam();
    MvSim_ClearJournal();
    MvSim_ScriptResult(c.operation, 1, MVSIM_E_SCRIPTED);

    EXPECT_EQ(camera->IOpenCamera(), 0);

    Lines calls = openCalls("SN1");
    calls.resize(c.callsMade);
    if (c.destroysHandle)
        calls.push_back("MV_CC_DestroyHandle(h1)");
    EXPECT_EQ(journal(), calls);
    Lines logs{warning(c.warning)};
    if (c.callsMade > 1)
        logs.insert(logs.begin(), found("ModelA SN1"));
    EXPECT_EQ(logged(), logs);
    EXPECT_FALSE(camera->m_bOpened);
    EXPECT_EQ(camera->m_hDevice, nullptr);
    EXPECT_EQ(counters().openHandles, 0u);
    EXPECT_EQ(camera->m_nWidth, c.width);
    EXPECT_EQ(camera->m_nHeight, c.height);

    // Nothing is left half-open: start and snap call nothing, and a new open starts afresh.
    MvSim_ClearJournal();
    EXPECT_EQ(camera->IStartCamera(), 0);
    camera->ISnapCamera();
    EXPECT_EQ(journal(), Lines{});
    EXPECT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(journal(), openCalls("SN1", c.destroysHandle ? 2 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenRefusedTest,
    ::testing::Values(
        RefusedStep{"EnumDevices", "MV_CC_EnumDevices", 1, false, "Failed to EnumDevices.", 0, 0},
        RefusedStep{"CreateHandle", "MV_CC_CreateHandle", 2, false, "Failed to CreateHandle.", 0,
                    0},
        RefusedStep{"OpenDevice", "MV_CC_OpenDevice", 3, true, "Failed to OpenDevice.", 0, 0},
        RefusedStep{"RegisterImageCallBack", "MV_CC_RegisterImageCallBack", 4, true,
                    "Failed to RegisterImageCallBack.", 0, 0},
        RefusedStep{"GetWidth", "MV_CC_GetWidth", 5, true, "Failed to get camera parameters.", 0,
                    0},
        RefusedStep{"GetHeight", "MV_CC_GetHeight", 6, true, "Failed to get camera parameters.", 64,
                    0},
        RefusedStep{"GetPixelFormat", "MV_CC_GetPixelFormat", 7, true,
                    "Failed to get camera parameters.", 64, 48}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HikTest, SecondObjectCannotOpenAHeldCameraUntilTheFirstCloses) {
    open();
    FrameCollector otherRecorder;
    CCameraHik other(&settings, &otherRecorder);
    EXPECT_EQ(other.IOpenCamera(), 0);
    EXPECT_EQ(logged().back(), warning("Failed to OpenDevice."));
    EXPECT_EQ(other.m_hDevice, nullptr);
    EXPECT_EQ(counters().openHandles, 1u);

    camera->ICloseCamera();
    EXPECT_EQ(other.IOpenCamera(), 1);
}

TEST_F(HikTest, AKeyChangedWhileOpenTakesEffectAtTheNextOpening) {
    open();
    settings.strCameraKey = QStringLiteral("ModelB SN2");
    EXPECT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(camera->m_nWidth, 64);  // still ModelA
    camera->ICloseCamera();
    MvSim_ClearJournal();
    ASSERT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(journal(), openCalls("SN2", 2));
    EXPECT_EQ(camera->m_nWidth, 32);
}

}  // namespace
}  // namespace lxtest
