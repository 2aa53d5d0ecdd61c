// The command line: every malformed argument is refused with a message instead of a crash, a
// hang or a silently wrong run.

#include <gtest/gtest.h>

#include "lxcam/Commands.h"
#include "lxcam/Options.h"

namespace {

using lxcam::Command;
using lxcam::parseArguments;
using lxcam::TriggerMode;

// There is no quoting here, so an argument that holds a space cannot come from a row's text. Runs
// of spaces leave no empty arguments behind: "grab 1 --frames 0" gives four parts, and doubled
// spaces would still give four.
QStringList split(const char* line) {
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

struct BadRow {
    const char* name;
    QStringList args;
    // A fragment of the expected message, matched case-sensitively. It must not be empty: any
    // string contains the empty one, so such a row would pass even if the arguments were accepted.
    const char* errorMentions;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// BadRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const BadRow& row, std::ostream* os) {
    *os << row.name;
}

class BadArguments : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadArguments, AreRefusedWithAReason) {
    const lxcam::ParsedArguments parsed = parseArguments(GetParam().args);
    // Accepted arguments leave the error empty, so this one check also fails when a bad row gets
    // through.
    EXPECT_TRUE(parsed.error.contains(QLatin1String(GetParam().errorMentions)))
        << parsed.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadArguments,
    ::testing::Values(
        BadRow{"Empty", {}, "no command"},
        BadRow{"UnknownCommand", split("snap"), "unknown command"},
        BadRow{"UnknownOption", split("list --fast"), "unknown option"},
        BadRow{"ShortOption", split("list -x"), "unknown option"},
        BadRow{"GrabWithoutKey", split("grab"), "camera key"},
        BadRow{"SameCameraTwice", split("grab 1 2 1"), "camera '1' given twice"},
        BadRow{"SaveWithSeveralCameras", split("grab 1 2 --save last.png"), "one camera"},
        BadRow{"SaveEveryWithSeveralCameras", split("grab 1 2 --save-every 3 d"), "one camera"},
        BadRow{"LongOutsideList", split("grab 1 --long"), "--long applies to list"},
        BadRow{"ListWithAnArgument", split("list 1"), "unexpected argument '1'"},
        BadRow{"ValueMissingAtEnd", split("grab 1 --frames"), "wants a value"},
        BadRow{"FlagWithValue", split("list --json=yes"), "takes no value"},
        BadRow{"BadMode", split("grab 1 --mode burst"), "--mode"},
        BadRow{"ZeroFrames", split("grab 1 --frames 0"), "--frames"},
        BadRow{"NegativeFrames", split("grab 1 --frames -3"), "--frames"},
        BadRow{"FramesNotANumber", split("grab 1 --frames ten"), "--frames"},
        BadRow{"FramesOverflow", split("grab 1 --frames 99999999999999999999"), "--frames"},
        BadRow{"SecondsNaN", split("grab 1 --seconds nan"), "--seconds"},
        BadRow{"SecondsInfinite", split("grab 1 --seconds inf"), "--seconds"},
        BadRow{"SecondsZero", split("grab 1 --seconds 0"), "--seconds"},
        BadRow{"TimeoutZero", split("grab 1 --timeout 0"), "--timeout"},
        BadRow{"RateNegative", split("grab 1 --mode software --trigger-rate -5"), "--trigger-rate"},
        BadRow{"TriggerRateOutsideSoftware", split("grab 1 --trigger-rate 5"), "software"},
        BadRow{"LineRateOutsideHardware", split("grab 1 --mode software --line-rate 5"),
               "hardware"},
        BadRow{"ExposureBeyond32Bits", split("grab 1 --exposure 2147483648"), "--exposure"},
        BadRow{"GainNotANumber", split("grab 1 --gain high"), "--gain"},
        BadRow{"WhiteBalanceTwoParts", split("grab 1 --white-balance 1,2"), "three ratios"},
        BadRow{"WhiteBalanceNegative", split("grab 1 --white-balance 1,-2,3"), "ratio"},
        BadRow{"WhiteBalanceBeyond32Bits", split("grab 1 --white-balance 1,2,4294967296"), "ratio"},
        BadRow{"SaveEveryWithoutDir", split("grab 1 --save-every 5"), "K and DIR"},
        BadRow{"SaveEveryAtTheEnd", split("grab 1 --save-every"), "K and DIR"},
        BadRow{"SaveEveryZero", split("grab 1 --save-every 0 out"), "--save-every"},
        BadRow{"GrabOptionOnList", split("list --frames 3"), "grab options"},
        BadRow{"ModuleAndPlugins", split("list --module a.so --plugins dir"), "exclude"},
        BadRow{"FamilyZero", split("list --family 0"), "--family"},
        // Number errors name the range the value must lie in, not just its kind.
        BadRow{"ExposureNamesItsRange", split("grab 1 --exposure 2147483648"),
               "from -2147483648 to 2147483647"},
        BadRow{"GainNamesItsRange", split("grab 1 --gain -2147483649"),
               "from -2147483648 to 2147483647"},
        BadRow{"SaveEveryNamesItsRange", split("grab 1 --save-every 2147483648 out"),
               "from 1 to 2147483647"},
        BadRow{"FamilyNamesItsRange", split("list --family 2147483648"), "from 1 to 2147483647"},
        BadRow{"FramesNamesItsRange", split("grab 1 --frames 0"), "from 1 to 9223372036854775807"},
        // (grab takes any number of cameras, so list shows that the rest is no option)
        BadRow{"OptionAfterDoubleDashIsAnArgument", split("list -- --json"),
               "unexpected argument '--json'"}),
    [](const ::testing::TestParamInfo<BadRow>& p) { return std::string(p.param.name); });

// Values come both as the next argument and after an equals sign, and options stand before the
// command, between its arguments and at the end. "--save-every=3 out" mixes the two: the count is
// attached, the folder still comes from the next argument.
TEST(Arguments, GrabOptionsInEitherSpelling) {
    const lxcam::ParsedArguments parsed = parseArguments(
        split("--plugins /p grab 2 --mode=software --frames 7 --trigger-rate=12.5 --exposure -40 "
              "--white-balance 1,2,4294967295 --save-every=3 out --json"));
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    const lxcam::Options& o = parsed.options;
    EXPECT_EQ(o.command, Command::Grab);
    EXPECT_EQ(o.pluginDir, QStringLiteral("/p"));
    EXPECT_EQ(o.camera, QStringLiteral("2"));
    EXPECT_EQ(o.mode, TriggerMode::Software);
    EXPECT_EQ(o.frames, 7);
    // Exact comparison works because 12.5 has an exact binary form; a rate such as 0.1 would tie
    // the test to how the parser rounds.
    EXPECT_EQ(o.triggerRate, 12.5);
    EXPECT_EQ(o.exposure, -40);  // a negative value is a value, not an option
    // This has to be an ASSERT: the next check looks inside the value, which must not happen when
    // none was parsed.
    ASSERT_TRUE(o.whiteBalance);
    // The largest ratio accepted, 2^32 - 1. The row WhiteBalanceBeyond32Bits refuses the number
    // after it.
    EXPECT_EQ(o.whiteBalance->blue, 4294967295u);
    EXPECT_EQ(o.saveEvery, 3);
    EXPECT_EQ(o.saveDir, QStringLiteral("out"));
    EXPECT_TRUE(o.json);
}

// Several cameras make a station grab; the first is also the one camera a one-camera grab has.
TEST(Arguments, GrabTakesSeveralCameras) {
    const lxcam::ParsedArguments parsed =
        parseArguments(split("grab 2 --mode hardware 1 --line-rate 5 -- -odd"));
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options.cameras,
              (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("-odd")}));
    EXPECT_EQ(parsed.options.camera, QStringLiteral("2"));
    EXPECT_EQ(parseArguments(split("grab 1")).options.cameras, QStringList{QStringLiteral("1")});
    EXPECT_TRUE(parseArguments(split("list --long")).options.longList);
}

// The default of 100 frames is there to end a run that names no end. With --seconds the time ends
// it, and a default left in place would cut a long timed run short at its hundredth frame.
TEST(Arguments, DefaultsToAHundredFramesOnlyWithoutSeconds) {
    EXPECT_EQ(parseArguments(split("grab 1")).options.frames, 100);
    const lxcam::Options timed = parseArguments(split("grab 1 --seconds 2")).options;
    EXPECT_FALSE(timed.frames);
    EXPECT_EQ(timed.seconds, 2.0);
}

// After "--" a leading dash no longer marks an option, which is the way to name a camera whose key
// starts with one. The command itself may come after it too.
TEST(Arguments, DoubleDashEndsTheOptions) {
    const lxcam::ParsedArguments parsed = parseArguments(split("grab --frames 2 -- -odd-key"));
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options.camera, QStringLiteral("-odd-key"));
    EXPECT_EQ(parsed.options.frames, 2);
    EXPECT_EQ(parseArguments(split("-- list")).options.command, Command::List);
}

// "grab" alone is refused for its missing camera key, yet with --help it is accepted and the
// command becomes Help. Help overrides such rules about the command as a whole, not an argument
// that cannot be read: the row ErrorAfterHelp in ArgumentOrder still gets its error.
TEST(Arguments, HelpWinsOverEverythingElse) {
    EXPECT_EQ(parseArguments(split("grab --help")).options.command, Command::Help);
    EXPECT_EQ(parseArguments(split("-h")).options.command, Command::Help);
}

// A number counts from 1, so "2" means keys[1]. Otherwise the first two words must both match a
// key. An empty result means that no camera was found.
TEST(CameraKey, FoundByNumberOrByItsTwoParts) {
    const QStringList keys{QStringLiteral("SimCam-A S1"), QStringLiteral("SimCam-B S2")};
    EXPECT_EQ(lxcam::findCameraKey(QStringLiteral("2"), keys), keys[1]);
    // Neither the extra spaces nor the third word matters: what is compared comes down to
    // "SimCam-A S1".
    EXPECT_EQ(lxcam::findCameraKey(QStringLiteral("  SimCam-A   S1 extra"), keys), keys[0]);
    // 0 and 3 lie just outside the two listed cameras on either side; 0 must not slip through to
    // an index of -1.
    EXPECT_TRUE(lxcam::findCameraKey(QStringLiteral("0"), keys).isEmpty());
    EXPECT_TRUE(lxcam::findCameraKey(QStringLiteral("3"), keys).isEmpty());
    // One part is not enough, even though just one key here starts with it.
    EXPECT_TRUE(lxcam::findCameraKey(QStringLiteral("SimCam-A"), keys).isEmpty());
    // The module compares case-sensitively, so the tool does too.
    EXPECT_TRUE(lxcam::findCameraKey(QStringLiteral("simcam-a S1"), keys).isEmpty());
}

struct RecorderRow {
    const char* name;
    const char* args;
    // 0 means no limit, as for a run that ends by time.
    std::int64_t frameLimit;
    bool keepLast;
    // 0 when no --save-every is given.
    std::int64_t saveEvery;
};

void PrintTo(const RecorderRow& row, std::ostream* os) {
    *os << row.name;
}

class RecorderConfig : public ::testing::TestWithParam<RecorderRow> {};

// Pixels are copied inside the SDK's callback only for a save that wants them.
TEST_P(RecorderConfig, CopiesOnlyWhatASaveWants) {
    const lxcam::ParsedArguments parsed = parseArguments(split(GetParam().args));
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    const lxcam::Composition config = lxcam::consumersFor(parsed.options);
    EXPECT_EQ(config.frameLimit, GetParam().frameLimit);
    EXPECT_EQ(config.keepLast, GetParam().keepLast);
    EXPECT_EQ(config.every, GetParam().saveEvery);
}

// In TimedRun the parser leaves the frame count unset, and that becomes the limit 0. SaveLast
// needs keepLast because which frame is the last is known only at the end; SaveEvery picks its
// frames by count and leaves keepLast false.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecorderConfig,
    ::testing::Values(RecorderRow{"NoSave", "grab 1 --frames 7", 7, false, 0},
                      RecorderRow{"DefaultFrames", "grab 1", 100, false, 0},
                      RecorderRow{"TimedRun", "grab 1 --seconds 2", 0, false, 0},
                      RecorderRow{"SaveLast", "grab 1 --frames 3 --save x.png", 3, true, 0},
                      RecorderRow{"SaveEvery", "grab 1 --frames 9 --save-every 3 dir", 9, false,
                                  3}),
    [](const ::testing::TestParamInfo<RecorderRow>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

struct OrderRow {
    const char* name;
    const char* args;
    const char* error;  // the whole message; empty: accepted
    // Compared for accepted rows only; the refused ones carry None.
    Command command;
};

void PrintTo(const OrderRow& row, std::ostream* os) {
    *os << row.name;
}

class ArgumentOrder : public ::testing::TestWithParam<OrderRow> {};

// Arguments are read from the left: the first that cannot be read is the one reported, whatever
// kind of fault comes after it, and nothing after --version is read.
TEST_P(ArgumentOrder, TheFirstUnreadableArgumentIsReported) {
    const lxcam::ParsedArguments parsed = parseArguments(split(GetParam().args));
    // The whole message is compared, not a fragment as in BadArguments: these rows hold two faults
    // each, and the text must show which of them was reported.
    EXPECT_EQ(parsed.error.toStdString(), GetParam().error);
    if (*GetParam().error == '\0') {
        EXPECT_EQ(parsed.options.command, GetParam().command);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ArgumentOrder,
    ::testing::Values(
        OrderRow{"BadValueBeforeUnknownOption", "grab 1 --frames 0 --bogus",
                 "--frames: '0' is not a whole number from 1 to 9223372036854775807",
                 Command::None},
        OrderRow{"UnknownOptionBeforeBadValue", "grab 1 --bogus --frames 0",
                 "unknown option '--bogus'", Command::None},
        OrderRow{"UnknownOptionBeforeMissingValue", "grab 1 --bogus --frames",
                 "unknown option '--bogus'", Command::None},
        OrderRow{"FlagValueBeforeUnknownOption", "list --verbose=1 --bogus",
                 "--verbose takes no value", Command::None},
        OrderRow{"ShortOptionsAsTyped", "list -hx", "unknown option '-hx'", Command::None},
        OrderRow{"ErrorBeforeVersion", "--bogus --version", "unknown option '--bogus'",
                 Command::None},
        OrderRow{"NothingReadAfterVersion", "list --version --frames 0 --bogus", "",
                 Command::Version},
        OrderRow{"ErrorAfterHelp", "-h --family 0",
                 "--family: '0' is not a camera-family code from 1 to 2147483647, such as 140",
                 Command::None},
        OrderRow{"HelpOverCommandRules", "--help list --frames 2", "", Command::Help},
        OrderRow{"ValueMayLookLikeTheEndOfOptions", "list --log -- x", "unexpected argument 'x'",
                 Command::None},
        OrderRow{"SaveEveryBadCountBeforeUnknown", "grab 1 --save-every x d --bogus",
                 "--save-every: 'x' is not a whole number from 1 to 2147483647", Command::None},
        OrderRow{"SaveEveryFolderMayLookLikeAnOption", "grab 1 --save-every=3 --log", "",
                 Command::Grab},
        OrderRow{"SaveEveryBeforeTheCommand", "--save-every 2 d grab 1", "", Command::Grab}),
    [](const ::testing::TestParamInfo<OrderRow>& p) { return std::string(p.param.name); });

// The count and folder of --save-every are replaced as a pair: "3 out" followed by "4 more" leaves
// nothing of the first.
TEST(Arguments, TheLastOfARepeatedOptionCounts) {
    const lxcam::Options o =
        parseArguments(split("grab 1 --save-every 3 out --frames 5 --save-every 4 more --frames 6"))
            .options;
    EXPECT_EQ(o.saveEvery, 4);
    EXPECT_EQ(o.saveDir, QStringLiteral("more"));
    EXPECT_EQ(o.frames, 6);
    // A bad value is refused also when a later one would do.
    EXPECT_FALSE(parseArguments(split("grab 1 --frames x --frames 5")).error.isEmpty());
}

// Options read before the fault stay set in a refused result, so a caller can still tell that JSON
// was asked for. Reading stops at "--frames 0", so a --json behind it is not seen.
TEST(Arguments, JsonCountsOnlyOnceRead) {
    EXPECT_TRUE(parseArguments(split("--json grab 1 --frames 0")).options.json);
    EXPECT_FALSE(parseArguments(split("grab 1 --frames 0 --json")).options.json);
}

// An error found before --json was read still answers in JSON: main asks jsonAsked.
TEST(Arguments, JsonIsAskedWhereverItStandsBeforeADoubleDash) {
    const struct {
        const char* name;
        const char* line;
        bool asked;
    } rows[] = {{"Before", "--json grab 1 --frames 0", true},
                {"AfterTheBadOption", "grab 1 --frames 0 --json", true},
                {"AfterAnUnknownOption", "grab 1 --bogus --json", true},
                {"NotGiven", "grab 1 --frames 0", false},
                {"AKeyAfterDoubleDash", "grab -- --json", false}};
    for (const auto& row : rows)
        EXPECT_EQ(parseArguments(split(row.line)).jsonAsked, row.asked) << row.name;
}

}  // namespace
