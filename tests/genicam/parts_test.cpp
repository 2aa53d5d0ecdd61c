// The GenICam provider's rules that need no camera: the setting, the discovery acknowledge,
// the feature vocabulary, the frame ids that never arrived.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "Provider.h"
#include "genicam/FrameGaps.h"
#include "genicam/GenICamMapping.h"
#include "genicam/GenICamSetting.h"
#include "genicam/Gvcp.h"

namespace g = mvsim::genicam;

namespace {

constexpr uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return a << 24 | b << 16 | c << 8 | d;
}

struct SettingCase {
    const char* name;
    std::string text;
    bool discover;
    std::vector<uint32_t> addresses;
    // Entries that are neither the keyword nor an address, as written and in the order of the
    // text.
    std::vector<std::string> rejected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SettingCase.
void PrintTo(const SettingCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class SettingTest : public testing::TestWithParam<SettingCase> {};

TEST_P(SettingTest, Parses) {
    const SettingCase& c = GetParam();
    const g::Setting s = g::parseSetting(c.text);
    EXPECT_EQ(s.discover, c.discover);
    // Comparing whole vectors makes order and duplicates count, not just membership.
    EXPECT_EQ(s.addresses, c.addresses);
    EXPECT_EQ(s.rejected, c.rejected);
}

INSTANTIATE_TEST_SUITE_P(
    Setting, SettingTest,
    testing::Values(
        SettingCase{"Empty", "", false, {}, {}},
        SettingCase{"OnlySeparators", " , ,", false, {}, {}},
        SettingCase{"Discover", "discover", true, {}, {}},
        SettingCase{"OneAddress", "127.0.0.1", false, {ip(127, 0, 0, 1)}, {}},
        SettingCase{"ListKeepsOrder",
                    " 192.168.1.20 ,10.0.0.5",
                    false,
                    {ip(192, 168, 1, 20), ip(10, 0, 0, 5)},
                    {}},
        SettingCase{"DuplicateReachedOnce",
                    "10.0.0.5,127.0.0.1,10.0.0.5",
                    false,
                    {ip(10, 0, 0, 5), ip(127, 0, 0, 1)},
                    {}},
        SettingCase{"DiscoverBesideAddress", "127.0.0.1,discover", true, {ip(127, 0, 0, 1)}, {}},
        // Host names would need a name lookup (traffic); a case slip is not the keyword.
        SettingCase{"HostNameAndTyposRejected",
                    "camera.local,Discover,300.1.1.1,127.0.0.1",
                    false,
                    {ip(127, 0, 0, 1)},
                    {"camera.local", "Discover", "300.1.1.1"}}),
    [](const testing::TestParamInfo<SettingCase>& row) { return std::string(row.param.name); });

TEST(GenICamProviderFactory, NoCameraSourceGivesNoProvider) {
    // Neither text yields an address or turns discovery on, so there is nothing a provider could
    // look for.
    EXPECT_EQ(mvsim::makeGenICamProvider(""), nullptr);
    EXPECT_EQ(mvsim::makeGenICamProvider("nonsense"), nullptr);
    EXPECT_NE(mvsim::makeGenICamProvider("127.0.0.1"), nullptr);
}

// A discovery acknowledge as a camera sends it: header, then bootstrap registers 0x00-0xF7.
std::vector<unsigned char> ack(uint16_t id) {
    // Zeroing first leaves the status in bytes 0 and 1 at success and every text not set below
    // empty.
    std::vector<unsigned char> p(g::kDiscoveryAckSize, 0);
    p[2] = 0x00, p[3] = 0x03;  // DISCOVERY_ACK
    p[4] = 0x00, p[5] = 0xF8;  // 248 bytes follow
    // Network byte order: id 7 goes out as 00 07.
    p[6] = static_cast<unsigned char>(id >> 8), p[7] = static_cast<unsigned char>(id);
    // Past the 8-byte header, so that the offsets below are the bootstrap register addresses
    // themselves.
    unsigned char* b = p.data() + 8;
    b[0x01] = 2, b[0x03] = 1;                                        // GigE Vision 2.1
    b[0x0A] = 0x00, b[0x0B] = 0x11;                                  // MAC 00:11:
    b[0x0C] = 0x22, b[0x0D] = 0x33, b[0x0E] = 0x44, b[0x0F] = 0x55;  // 22:33:44:55
    b[0x24] = 192, b[0x25] = 168, b[0x26] = 1, b[0x27] = 20;         // current IP
    b[0x34] = 255, b[0x35] = 255, b[0x36] = 255, b[0x37] = 0;
    std::memcpy(b + 0x48, "Maker", 5);
    std::memset(b + 0x68, 'M', 32);  // a model name that fills its field
    // The field ends at 0xD8 + 16 = 0xE8, where the user-defined name begins. A reader that looks
    // for a terminator would run on into "line-3".
    std::memset(b + 0xD8, 'S', 16);  // a serial number that fills its field
    std::memcpy(b + 0xE8, "line-3", 6);
    return p;
}

TEST(DiscoveryAck, FillsTheDeviceRecordFromTheBootstrapBytes) {
    const std::vector<unsigned char> p = ack(7);
    MvDeviceInfo info;
    // A fill that is neither zero nor a value in the packet, so a byte the parser leaves alone
    // shows up below.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_TRUE(g::parseDiscoveryAck(p.data(), p.size(), 7, info));
    EXPECT_EQ(info.nTLayerType, MV_GIGE_DEVICE);
    EXPECT_EQ(info.nMajorVer, 2);
    EXPECT_EQ(info.nMinorVer, 1);
    // The six MAC bytes are split two and four: 00 11 here, 22 33 44 55 in the low word.
    EXPECT_EQ(info.nMacAddrHigh, 0x0011u);
    EXPECT_EQ(info.nMacAddrLow, 0x22334455u);
    const MvGigEInfo& gige = info.SpecialInfo.stGigEInfo;
    EXPECT_EQ(gige.nCurrentIp, ip(192, 168, 1, 20));
    EXPECT_EQ(gige.nCurrentSubNetMask, ip(255, 255, 255, 0));
    EXPECT_STREQ(reinterpret_cast<const char*>(gige.chManufacturerName), "Maker");
    EXPECT_STREQ(reinterpret_cast<const char*>(gige.chUserDefinedName), "line-3");
    // Full-width texts stay within their fields: the bytes behind them are the next fields'.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gige.chModelName), 32),
              std::string(32, 'M'));
    // The packet leaves this text empty, so a model name running past its 32 bytes would show here
    // as an 'M'.
    EXPECT_EQ(gige.chDeviceVersion[0], 0);
    // Built with an explicit length because a full field has no terminator to stop at.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gige.chSerialNumber), 16),
              std::string(16, 'S'));
    EXPECT_EQ(gige.chUserDefinedName[0], 'l');
    EXPECT_EQ(info.nReserved[0], 0u);  // the whole record is written, not only the fields read
}

TEST(DiscoveryAck, RefusesWhatIsNotTheAnswerToThisRequest) {
    MvDeviceInfo info{};
    std::vector<unsigned char> p = ack(7);
    EXPECT_FALSE(g::parseDiscoveryAck(p.data(), p.size(), 8, info)) << "other request id";
    EXPECT_FALSE(g::parseDiscoveryAck(p.data(), p.size() - 1, 7, info)) << "short packet";
    // The low byte of the status; the rest of the packet is still a valid answer to request 7.
    p[1] = 0x01;
    EXPECT_FALSE(g::parseDiscoveryAck(p.data(), p.size(), 7, info)) << "error status";
    // Starts again from a good packet, so that the answer code is the only thing wrong in the next
    // check.
    p = ack(7);
    p[3] = 0x81;
    EXPECT_FALSE(g::parseDiscoveryAck(p.data(), p.size(), 7, info)) << "other answer";
}

TEST(FeatureVocabulary, TriggerEnumerationsMapOnlyTheModulesNumbers) {
    struct Case {
        const char* feature;
        uint32_t value;
        int result;
        const char* entry;
    };
    // Two refusals are kept apart: a known feature with a number outside the vocabulary gives
    // kErrParameter, an unknown feature gives kErrFeature. Names are case-sensitive, so
    // "triggermode" counts as unknown.
    const Case cases[] = {
        {"TriggerMode", 0, MV_OK, "Off"},
        {"TriggerMode", 1, MV_OK, "On"},
        {"TriggerMode", 2, g::kErrParameter, nullptr},
        {"TriggerSource", 0, MV_OK, "Line0"},
        {"TriggerSource", 7, MV_OK, "Software"},
        {"TriggerSource", 1, g::kErrParameter, nullptr},
        {"TriggerSource", 0xFFFFFFFF, g::kErrParameter, nullptr},
        {"PixelFormat", 0, g::kErrFeature, nullptr},
        {"triggermode", 0, g::kErrFeature, nullptr},
    };
    for (const Case& c : cases) {
        // Starts as a non-null text, so a refusal passes only if enumEntry itself sets the entry
        // to null.
        const char* entry = "unset";
        EXPECT_EQ(g::enumEntry(c.feature, c.value, entry), c.result) << c.feature << c.value;
        if (c.entry)
            EXPECT_STREQ(entry, c.entry);
        else
            EXPECT_EQ(entry, nullptr);
    }
    EXPECT_STREQ(g::autoEntry(0), "Off");
    EXPECT_STREQ(g::autoEntry(1), "Once");
    EXPECT_STREQ(g::autoEntry(2), "Continuous");
    EXPECT_EQ(g::autoEntry(3), nullptr);
}

TEST(FeatureVocabulary, PixelTypesPassUnchanged) {
    for (uint32_t code : {MV_PIXEL_MONO8, MV_PIXEL_RGB8_PACKED, MV_PIXEL_RGBA8_PACKED,
                          MV_PIXEL_RGB16_PACKED, 0x01080009u /* BayerRG8 */})
        EXPECT_EQ(g::toMvPixelType(code), code);
}

struct IdRun {
    const char* name;
    std::vector<uint64_t> ids;  // the frame ids of the buffers, in the order they were finished
    uint64_t gaps;
};

void PrintTo(const IdRun& run, std::ostream* out) {
    *out << run.name;
}

class FrameIdRun : public testing::TestWithParam<IdRun> {};

TEST_P(FrameIdRun, CountsTheIdsThatNeverArrived) {
    g::FrameGaps gaps;
    for (const uint64_t id : GetParam().ids) gaps.arrived(id);
    EXPECT_EQ(gaps.gaps(), GetParam().gaps);
}

// count ids from from on, as a 16-bit block id counts (65535 is followed by 1), then then.
std::vector<uint64_t> idsFrom(uint64_t from, uint64_t count, std::vector<uint64_t> then = {}) {
    std::vector<uint64_t> ids;
    for (uint64_t i = 0; i < count; ++i) ids.push_back((from - 1 + i) % 65535 + 1);
    ids.insert(ids.end(), then.begin(), then.end());
    return ids;
}

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Runs, FrameIdRun,
    testing::Values(
        IdRun{"Next", {5, 6}, 0}, IdRun{"OneSkipped", {5, 7}, 1},
        IdRun{"ManySkipped", {5, 105}, 99}, IdRun{"FirstBuffer", {40}, 0},
        IdRun{"Repeated", {5, 5}, 0}, IdRun{"Wrapped", {65535, 1}, 0},
        IdRun{"WrappedPastAMissingOne", {65534, 2}, 2}, IdRun{"Restarted", {900, 3, 4}, 0},
        IdRun{"RestartedThenOneSkipped", {900, 3, 4, 6}, 1},
        // The restart is told by an id that follows the one far back by less than the window.
        IdRun{"NoRestartWithoutAnIdJustAfter", {900, 3, 3 + g::FrameGaps::kWindow}, 0},
        // A 16-bit id wraps only from the last window below the top.
        IdRun{"NoWrapFromBelowTheLastWindow", {65535 - g::FrameGaps::kWindow, 1}, 0},
        IdRun{"NoWrapBeyondTheFirstWindow", {65535, g::FrameGaps::kWindow}, 0},
        IdRun{"WrappedFromTheTopPastAMissingOne", {65535, 2}, 1},
        IdRun{"Widest", {1, kMax}, kMax - 2}, IdRun{"FromTheTop", {kMax, 1, 2}, 0},
        IdRun{"FirstBufferAfterARestartOfTheCamera", {0, 5000}, 0},
        IdRun{"SeveralSkipped", {10, 20}, 9},
        IdRun{"Large64BitIds", {0xFFFFFFFF00000000ull, 0xFFFFFFFF00000010ull}, 15},
        // An incomplete buffer whose leader was lost keeps the id of its earlier frame (here
        // eight buffers back) or 0: it is the frame after the last one, not a jump.
        IdRun{"IncompleteBufferWithAnEarlierFramesId", {448, 449, 442, 451}, 0},
        IdRun{"IncompleteBufferWithoutAnId", {7, 0, 9}, 0},
        IdRun{"IdlessBufferThenOneSkipped", {7, 0, 10}, 1},
        IdRun{"EarlierFramesIdAcrossTheWrap", idsFrom(65530, 8, {65531, 4}), 0},
        IdRun{"LateBuffer", {10, 12, 11, 13}, 0},
        IdRun{"LateBufferAcrossTheWrap", {65534, 1, 65535, 2}, 0},
        IdRun{"GapLeftBehindStaysCounted", idsFrom(1, 1, idsFrom(3, 300)), 1},
        IdRun{"TooLateToTell", idsFrom(1, 1, idsFrom(3, 98, {2, 101})), 1},
        IdRun{"GapOlderThanTheWindowStaysCounted", {1, 3, 4, 5, 100, 101, 102}, 1 + 94},
        IdRun{"FarBehindBufferIsNoRestart", idsFrom(100, 100, {3, 200}), 0},
        // As the emulator sent them with a fifth of its packets lost: every buffer is one
        // frame, most of them incomplete, with the ids their buffers held before.
        IdRun{"TwentyPercentPacketLoss",
              {65401, 65402, 65403, 65404, 65405, 65406, 65407, 0,     65401, 65410, 65403,
               65412, 65405, 65406, 65415, 0,     65401, 65418, 65403, 65420, 65421, 65422,
               65415, 65424, 65425, 65426, 65427, 65428, 65421, 65430, 65431, 65432, 65433,
               65426, 65435, 65436, 65437, 65438, 65431, 65440, 65441, 65442, 65443, 65444,
               65437, 65446, 65447, 65448, 65441, 65450, 65451},
              0}),
    [](const testing::TestParamInfo<IdRun>& p) { return std::string(p.param.name); });

TEST(FeatureVocabulary, BalanceRatioOf1024IsUnity) {
    // Exact comparison is sound here: dividing by 1024, a power of two, loses nothing in a double.
    EXPECT_EQ(g::balanceRatioToFloat(1024), 1.0);
    EXPECT_EQ(g::balanceRatioToFloat(512), 0.5);
    EXPECT_EQ(g::balanceRatioToFloat(0), 0.0);
    EXPECT_EQ(g::balanceRatioToFloat(0xFFFFFFFF), 4294967295.0 / 1024);
}

TEST(FeatureVocabulary, FloatBoundsAreTestedAsTheHostTestsThem) {
    // Both bounds belong to the range.
    EXPECT_TRUE(g::withinFloatBounds(10.0f, 10.0, 1e7));
    EXPECT_TRUE(g::withinFloatBounds(1e7f, 10.0, 1e7));
    EXPECT_FALSE(g::withinFloatBounds(9.99f, 10.0, 1e7));
    EXPECT_FALSE(g::withinFloatBounds(1.0001e7f, 10.0, 1e7));
    // 0.3f lies above 0.3 yet equals the bound the host read: accepted, as the host accepted it.
    EXPECT_TRUE(g::withinFloatBounds(0.3f, 0.1, 0.3));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Bounds that are not numbers refuse nothing. Comparisons with NaN are false, so the rule has
    // to ask whether the value lies outside; asking whether it lies inside would refuse
    // everything.
    EXPECT_TRUE(g::withinFloatBounds(-5.0f, nan, nan));
}

TEST(FeatureVocabulary, TextsAreBoundedToTheirField) {
    unsigned char field[8];
    std::memset(field, 0xEE, sizeof field);
    g::copyText(field, sizeof field, "abc");
    // The bytes behind a short text must be cleared, not left at 0xEE. The length 8 is given
    // because the literal would otherwise end at its first zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), sizeof field),
              std::string("abc\0\0\0\0\0", 8));
    g::copyText(field, sizeof field, "0123456789");
    // A text that is too long fills all 8 bytes and gets no terminator, so readers must bound
    // themselves by the field size.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), sizeof field), "01234567");
    // A null text clears the field, including what the previous copy left there.
    g::copyText(field, sizeof field, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), sizeof field), std::string(8, '\0'));
}

}  // namespace
