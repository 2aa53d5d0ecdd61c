// ISetProperty and IApplySettings: property id x camera answer -> SDK calls, log lines, result.

#include <limits>

#include "HikFixture.h"

namespace lxtest {
namespace {

const std::string kTail = "  -  CCameraHik::ISetProperty";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Range {
    float min, max;
};
const Range kExposure{15, 1000000};  // of the fixture's cameras
const Range kGain{0, 24};

struct PropertyCase {
    const char* name;
    std::int32_t id;
    std::int32_t value;
    Lines calls;
    Lines logs;
    bool result;
    std::vector<const char*> refused = {};  // operations refused once
    Range exposure = kExposure;
    Range gain = kGain;
};

class PropertyTest : public HikTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyTest, Sets) {
    const PropertyCase& c = GetParam();
    MvSimDevice device = simDevice("ModelA", "SN1");
    device.exposureMin = c.exposure.min;
    device.exposureMax = c.exposure.max;
    device.gainMin = c.gain.min;
    device.gainMax = c.gain.max;
    setDevices({device});
    open();
    for (const char* operation : c.refused) MvSim_ScriptResult(operation, 1, MVSIM_E_SCRIPTED);

    CameraProperty property{c.id, c.value};
    EXPECT_EQ(camera->ISetProperty(&property), c.result);
    EXPECT_EQ(journal(), c.calls);
    EXPECT_EQ(logged(), c.logs);
}

const std::string kAutoExposure = "MV_CC_SetExposureAutoMode(h1, 0)";
const std::string kGetExposure = "MV_CC_GetExposureTime(h1)";
const std::string kGetGain = "MV_CC_GetGain(h1)";
const std::string kAutoWhite = "MV_CC_SetBalanceWhiteAuto(h1, 0)";
std::string setExposure(const char* v) {
    return std::string("MV_CC_SetExposureTime(h1, ") + v + ")";
}
std::string setGain(const char* v) {
    return std::string("MV_CC_SetGain(h1, ") + v + ")";
}
std::string exposureSet(const std::string& v) {
    return "D \"Set exposure time value:" + v + " successfully.\"" + kTail;
}
std::string exposureInvalid(const std::string& v) {
    return "W \"Invalid exposure time value:" + v + ".\"" + kTail;
}
std::string plain(const char* level, const std::string& text) {
    return std::string(level) + " " + text + kTail;
}

INSTANTIATE_TEST_SUITE_P(
    Properties, PropertyTest,
    ::testing::Values(
        PropertyCase{"ExposureInRange",
                     PropExposureTime,
                     50,
                     {kAutoExposure, kGetExposure, setExposure("50")},
                     {exposureSet("50")},
                     true},
        PropertyCase{"ExposureAtMinimum",
                     PropExposureTime,
                     15,
                     {kAutoExposure, kGetExposure, setExposure("15")},
                     {exposureSet("15")},
                     true},
        PropertyCase{"ExposureAtMaximum",
                     PropExposureTime,
                     1000000,
                     {kAutoExposure, kGetExposure, setExposure("1000000")},
                     {exposureSet("1000000")},
                     true},
        // Automatic exposure is off already; nothing is undone.
        PropertyCase{"ExposureAboveMaximum",
                     PropExposureTime,
                     1000001,
                     {kAutoExposure, kGetExposure},
                     {exposureInvalid("1000001")},
                     false},
        PropertyCase{"ExposureNegative",
                     PropExposureTime,
                     -5,
                     {kAutoExposure, kGetExposure},
                     {exposureInvalid("-5")},
                     false},
        // The single-precision value is sent; the log shows the integer.
        PropertyCase{"ExposureBeyondFloatPrecision",
                     PropExposureTime,
                     16777217,
                     {kAutoExposure, kGetExposure, setExposure("16777216")},
                     {exposureSet("16777217")},
                     true,
                     {},
                     {0, 3e9f}},
        // The converted value is the one compared: 16777217 becomes the maximum, 16777216.
        PropertyCase{"ExposureRoundsOntoTheMaximum",
                     PropExposureTime,
                     16777217,
                     {kAutoExposure, kGetExposure, setExposure("16777216")},
                     {exposureSet("16777217")},
                     true,
                     {},
                     {0, 16777216.f}},
        PropertyCase{"ExposureNaNBoundsRefuseNothing",
                     PropExposureTime,
                     -1000,
                     {kAutoExposure, kGetExposure, setExposure("-1000")},
                     {exposureSet("-1000")},
                     true,
                     {},
                     {kNaN, kNaN}},
        PropertyCase{"ExposureAutoRefusedStillSets",
                     PropExposureTime,
                     50,
                     {kAutoExposure, kGetExposure, setExposure("50")},
                     {plain("W", "Failed to SetExposureAutoMode"), exposureSet("50")},
                     true,
                     {"MV_CC_SetExposureAutoMode"}},
        PropertyCase{"ExposureRangeRefused",
                     PropExposureTime,
                     50,
                     {kAutoExposure, kGetExposure},
                     {plain("W", "Failed to GetExposureTime")},
                     false,
                     {"MV_CC_GetExposureTime"}},
        PropertyCase{"ExposureSetRefused",
                     PropExposureTime,
                     50,
                     {kAutoExposure, kGetExposure, setExposure("50")},
                     {plain("W", "Failed to SetExposureTime")},
                     false,
                     {"MV_CC_SetExposureTime"}},
        PropertyCase{"GainInRange",
                     PropGain,
                     12,
                     {kAutoExposure, kGetGain, setGain("12")},
                     {"D \"Set gain value:12 successfully.\"" + kTail},
                     true},
        PropertyCase{"GainAboveMaximum",
                     PropGain,
                     25,
                     {kAutoExposure, kGetGain},
                     {"W \"Invalid gain value:25.\"" + kTail},
                     false},
        PropertyCase{"GainAutoRefusedStillSets",
                     PropGain,
                     3,
                     {kAutoExposure, kGetGain, setGain("3")},
                     {plain("W", "Failed to SetExposureAutoMode"),
                      "D \"Set gain value:3 successfully.\"" + kTail},
                     true,
                     {"MV_CC_SetExposureAutoMode"}},
        PropertyCase{"GainRangeRefused",
                     PropGain,
                     3,
                     {kAutoExposure, kGetGain},
                     {plain("W", "Failed to GetGain")},
                     false,
                     {"MV_CC_GetGain"}},
        PropertyCase{"GainSetRefused",
                     PropGain,
                     3,
                     {kAutoExposure, kGetGain, setGain("3")},
                     {plain("W", "Failed to SetGain")},
                     false,
                     {"MV_CC_SetGain"}},
        PropertyCase{"RedRatio",
                     PropBalanceRatioRed,
                     100,
                     {kAutoWhite, "MV_CC_SetBalanceRatioRed(h1, 100)"},
                     {plain("D", "Successfully SetBalanceRatio to  100")},
                     true},
        // The same 32 bits go on as unsigned.
        PropertyCase{"GreenRatioMinusOne",
                     PropBalanceRatioGreen,
                     -1,
                     {kAutoWhite, "MV_CC_SetBalanceRatioGreen(h1, 4294967295)"},
                     {plain("D", "Successfully SetBalanceRatio to  4294967295")},
                     true},
        PropertyCase{"BlueRatio",
                     PropBalanceRatioBlue,
                     2048,
                     {kAutoWhite, "MV_CC_SetBalanceRatioBlue(h1, 2048)"},
                     {plain("D", "Successfully SetBalanceRatio to  2048")},
                     true},
        // Unlike automatic exposure, automatic white balance must go off.
        PropertyCase{"WhiteAutoRefused",
                     PropBalanceRatioRed,
                     100,
                     {kAutoWhite},
                     {plain("W", "Failed to SetBalanceWhiteAuto to OFF")},
                     false,
                     {"MV_CC_SetBalanceWhiteAuto"}},
        PropertyCase{"RatioRefused",
                     PropBalanceRatioBlue,
                     100,
                     {kAutoWhite, "MV_CC_SetBalanceRatioBlue(h1, 100)"},
                     {plain("W", "Failed to SetBalanceRatio to  100")},
                     false,
                     {"MV_CC_SetBalanceRatioBlue"}},
        PropertyCase{"Id0Ignored", 0, 1, {}, {}, true},
        PropertyCase{"Id5Ignored", 5, 1, {}, {}, true},
        PropertyCase{"Id65535Ignored", 65535, 1, {}, {}, true},
        PropertyCase{"Id65537Ignored", 65537, 1, {}, {}, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HikTest, NullPropertyIsRefusedSilently) {
    open();
    EXPECT_FALSE(camera->ISetProperty(nullptr));
    EXPECT_EQ(journal(), Lines{});
    EXPECT_EQ(log.lines(), Lines{});
}

// With no camera open the SDK is handed the null handle and refuses it.
TEST_F(HikTest, WithoutACameraPropertiesReachTheSdkAndFail) {
    MvSim_ClearJournal();
    CameraProperty exposure{PropExposureTime, 50};
    CameraProperty gain{PropGain, 3};
    CameraProperty red{PropBalanceRatioRed, 100};
    EXPECT_FALSE(camera->ISetProperty(&exposure));
    EXPECT_FALSE(camera->ISetProperty(&gain));
    EXPECT_FALSE(camera->ISetProperty(&red));
    EXPECT_EQ(journal(), (Lines{"MV_CC_SetExposureAutoMode(null, 0)", "MV_CC_GetExposureTime(null)",
                                "MV_CC_SetExposureAutoMode(null, 0)", "MV_CC_GetGain(null)",
                                "MV_CC_SetBalanceWhiteAuto(null, 0)"}));
    EXPECT_EQ(
        logged(),
        (Lines{plain("W", "Failed to SetExposureAutoMode"), plain("W", "Failed to GetExposureTime"),
               plain("W", "Failed to SetExposureAutoMode"), plain("W", "Failed to GetGain"),
               plain("W", "Failed to SetBalanceWhiteAuto to OFF")}));
}

TEST_F(HikTest, ApplySettingsSendsExposureAndGainUnchecked) {
    open();
    settings.nExposureTime = 2000000;  // beyond the camera's maximum: refused by the camera
    settings.nGain = 7;
    camera->IApplySettings();
    EXPECT_EQ(journal(), (Lines{"MV_CC_SetExposureTime(h1, 2000000)", "MV_CC_SetGain(h1, 7)"}));
    EXPECT_EQ(log.lines(), Lines{});
}

TEST_F(HikTest, ApplySettingsWithoutACameraOrSettingsCallsNothing) {
    MvSim_ClearJournal();
    camera->IApplySettings();
    EXPECT_EQ(journal(), Lines{});
    open();
    camera->m_pSettings = nullptr;
    camera->IApplySettings();
    EXPECT_EQ(journal(), Lines{});
    camera->m_pSettings = &settings;
}

}  // namespace
}  // namespace lxtest
