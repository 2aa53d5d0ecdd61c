// Hostile input from the host: keys of every length and character, texts that are not valid
// Unicode, a key changed while grabbing, and exposure and gain values at the ends of their type.
// Each gets a clear answer and log line, nothing is cut from the key it logs, nothing crashes.

#include <climits>
#include <string>

#include "tests/hik/HikFixture.h"

namespace lxtest {
namespace {

const std::string kOpenTail = "  -  CCameraHik::IOpenCamera";

// How Qt writes a key in a log line: quoted, with control characters escaped.
std::string quoted(const std::string& shown) {
    return "\"" + shown + "\"";
}

struct KeyCase {
    const char* name;
    QString key;
    std::int32_t result;
    Lines calls;
    Lines logs;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class HostKeyTest : public HikTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HostKeyTest, AnswersClearlyAndLogsTheWholeKey) {
    const KeyCase& c = GetParam();
    settings.strCameraKey = c.key;
    MvSim_ClearJournal();

    EXPECT_EQ(camera->IOpenCamera(), c.result);

    EXPECT_EQ(journal(), c.calls);
    EXPECT_EQ(logged(), c.logs);
    EXPECT_EQ(camera->m_bOpened, c.result == 1);
    EXPECT_EQ(camera->m_hDevice != nullptr, c.result == 1);
    EXPECT_EQ(counters().openHandles, c.result == 1 ? 1u : 0u);
}

const std::string kNotValid = "W Not valid camera key: ";
const std::string kNoDevice = "W Failed to get camera parameters." + kOpenTail;
const Lines kEnumOnly{"MV_CC_EnumDevices(5)"};

std::string notValid(const std::string& shown) {
    return kNotValid + quoted(shown) + kOpenTail;
}
std::string found(const std::string& shown) {
    return "D Found camera  " + quoted(shown) + kOpenTail;
}
std::string opened(const std::string& shown) {
    return "D Successfully open camera:  " + quoted(shown) + kOpenTail;
}

const std::string kHuge(1 << 20, 'K');
std::string manyParts() {
    std::string key = "ModelA SN1";
    for (int i = 0; i < 100000; ++i) key += " extra";
    return key;
}
QString withChar(const char* before, QChar c, const char* after) {
    return QString::fromLatin1(before) + c + QString::fromLatin1(after);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HostKeyTest,
    ::testing::Values(
        KeyCase{"OnePartOfAMebibyte", QString::fromStdString(kHuge), 0, {}, {notValid(kHuge)}},
        KeyCase{
            "ModelOfAMebibyte", QString::fromStdString(kHuge + " SN1"), 0, kEnumOnly, {kNoDevice}},
        // Parts past the second are ignored however many there are, and the key is logged whole.
        KeyCase{"HundredThousandParts",
                QString::fromStdString(manyParts()),
                1,
                openCalls("SN1"),
                {found(manyParts()), opened(manyParts())}},
        KeyCase{"NewlineBetweenParts",
                QStringLiteral("ModelA\nSN1"),
                0,
                {},
                {notValid("ModelA\\nSN1")}},
        KeyCase{"CarriageReturnAndNewlineAfterTheSerial",
                QStringLiteral("ModelA SN1\r\n"),
                0,
                kEnumOnly,
                {kNoDevice}},
        KeyCase{"VerticalTabBetweenParts",
                QStringLiteral("ModelA\vSN1"),
                0,
                {},
                {notValid("ModelA\\u000BSN1")}},
        KeyCase{"NoBreakSpaceIsNoSeparator",
                withChar("ModelA", QChar(0x00A0), "SN1"),
                0,
                {},
                {notValid("ModelA\xc2\xa0SN1")}},
        KeyCase{"ZeroCharacterBetweenParts",
                withChar("ModelA", QChar(0), "SN1"),
                0,
                {},
                {notValid("ModelA\\u0000SN1")}},
        KeyCase{"ZeroCharacterAfterTheSerial",
                withChar("ModelA SN1", QChar(0), ""),
                0,
                kEnumOnly,
                {kNoDevice}},
        // A Cyrillic A that looks like the Latin one names no device.
        KeyCase{
            "LookalikeLetter", withChar("Model", QChar(0x0410), " SN1"), 0, kEnumOnly, {kNoDevice}},
        // Invalid UTF-8 from the host decodes to replacement characters and matches nothing.
        KeyCase{"InvalidUtf8FromTheHost",
                QString::fromUtf8("ModelA\xff SN1"),
                0,
                kEnumOnly,
                {kNoDevice}},
        // A lone surrogate is not valid UTF-16; Qt writes it escaped.
        KeyCase{
            "LoneSurrogate", withChar("ModelA", QChar(0xD800), " SN1"), 0, kEnumOnly, {kNoDevice}}),
    [](const auto& p) { return std::string(p.param.name); });

// Device texts the host never typed: whatever bytes the record holds, the listed key opens the
// device, and the host's own decoding of the same bytes names it too.
struct DeviceTextCase {
    const char* name;
    std::string model, serial;  // raw bytes of the record
};
void PrintTo(const DeviceTextCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceTextTest : public HikTest, public ::testing::WithParamInterface<DeviceTextCase> {};

TEST_P(DeviceTextTest, TheListedKeyOpensTheDevice) {
    const DeviceTextCase& c = GetParam();
    setDevices(
        {simDevice("ModelA", "SN1"), simDevice(c.model, c.serial, MVSIM_TRANSPORT_USB, 20, 10)});

    const QStringList keys = camera->IEnumCameras();
    ASSERT_EQ(keys.size(), 2);
    const QString expected = QString::fromUtf8(c.model.data(), static_cast<int>(c.model.size())) +
                             QLatin1Char(' ') +
                             QString::fromUtf8(c.serial.data(), static_cast<int>(c.serial.size()));
    EXPECT_EQ(keys[1], expected);

    settings.strCameraKey = keys[1];
    log.clear();
    ASSERT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(camera->m_nWidth, 20);
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[1].rfind("D Successfully open camera:", 0), 0u);
    camera->ICloseCamera();

    settings.strCameraKey = QString::fromUtf8((c.model + " " + c.serial).c_str());
    EXPECT_EQ(camera->IOpenCamera(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DeviceTextTest,
    ::testing::Values(DeviceTextCase{"NonAscii", "Kamera-\xc3\x84", "Nr-\xc3\x9f\xe2\x82\xac"},
                      DeviceTextCase{"InvalidUtf8",
                                     "\xc3\x28"
                                     "Cam",
                                     "\xff\xfe"
                                     "01"},
                      DeviceTextCase{"TruncatedSequence", "Cam\xe2\x82", "S\xf0\x9f"},
                      DeviceTextCase{"ControlBytes", "Cam\x01\x7f", "S\x1b[1m"}),
    [](const auto& p) { return std::string(p.param.name); });

// The key is read only when opening: changed to nonsense while grabbing, it changes nothing
// until the camera is closed, and then the next opening refuses it plainly.
TEST_F(HikTest, AKeyChangedWhileGrabbingMattersOnlyAtTheNextOpening) {
    openAndGrab(GrabModeFreeRun);
    settings.strCameraKey = QString::fromUtf8("\xff\n\t");
    const std::size_t seen = recorder.count();
    EXPECT_TRUE(recorder.waitFor(seen + 2));
    EXPECT_EQ(camera->IOpenCamera(), 1);
    camera->IStopCamera();
    camera->ICloseCamera();
    EXPECT_EQ(journal(), (Lines{"MV_CC_StopGrabbing(h1)", "MV_CC_DestroyHandle(h1)"}));
    EXPECT_EQ(counters().openHandles, 0u);

    log.clear();
    EXPECT_EQ(camera->IOpenCamera(), 0);
    EXPECT_EQ(logged(), Lines{notValid("\xef\xbf\xbd\\n\\t")});
}

// IApplySettings sends whatever the settings hold, unchecked and unlogged; the camera refusing
// the exposure does not keep the gain from being sent.
struct ExtremeCase {
    const char* name;
    std::int32_t exposure, gain;
    std::string exposureSent, gainSent;  // as single-precision numbers
};
void PrintTo(const ExtremeCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyExtremeTest : public HikTest, public ::testing::WithParamInterface<ExtremeCase> {};

TEST_P(ApplyExtremeTest, SendsBothValuesUnchecked) {
    const ExtremeCase& c = GetParam();
    settings.nExposureTime = c.exposure;
    settings.nGain = c.gain;
    open();

    camera->IApplySettings();

    EXPECT_EQ(journal(), (Lines{"MV_CC_SetExposureTime(h1, " + c.exposureSent + ")",
                                "MV_CC_SetGain(h1, " + c.gainSent + ")"}));
    EXPECT_EQ(log.lines(), Lines{});
    // The camera still takes an ordinary value afterwards.
    CameraProperty exposure{PropExposureTime, 500};
    EXPECT_TRUE(camera->ISetProperty(&exposure));
}

INSTANTIATE_TEST_SUITE_P(
    Values, ApplyExtremeTest,
    ::testing::Values(
        ExtremeCase{"Largest", INT_MAX, INT_MAX, "2.14748365e+09", "2.14748365e+09"},
        ExtremeCase{"Smallest", INT_MIN, INT_MIN, "-2.14748365e+09", "-2.14748365e+09"},
        ExtremeCase{"ExposureRefusedGainInRange", -1, 12, "-1", "12"},
        ExtremeCase{"BeyondFloatPrecision", 16777217, -16777217, "16777216", "-16777216"},
        ExtremeCase{"Zero", 0, 0, "0", "0"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace lxtest
