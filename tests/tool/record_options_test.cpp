// lxcam record's command line: what it reads, what it refuses, and the options that belong to
// grab or to record only.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "host/MemorySize.h"
#include "lxcam/Commands.h"
#include "lxcam/Options.h"
#include "lxcam/Summary.h"

namespace {

using lxcam::Command;
using lxcam::parseArguments;
using lxcam::RecordFormat;

QStringList split(const char* line) {
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(RecordOptions, ReadsTheCameraTheFolderAndGrabsOptions) {
    const lxcam::ParsedArguments plain = parseArguments(split("record 2 out"));
    ASSERT_TRUE(plain.error.isEmpty()) << plain.error.toStdString();
    EXPECT_EQ(plain.options.command, Command::Record);
    EXPECT_EQ(plain.options.camera, QStringLiteral("2"));
    EXPECT_EQ(plain.options.recordDir, QStringLiteral("out"));
    EXPECT_EQ(plain.options.frames, 100);
    EXPECT_FALSE(plain.options.recordFormat);
    EXPECT_FALSE(plain.options.bufferBytes);
    // Every frame goes to the recording.
    EXPECT_EQ(lxcam::consumersFor(plain.options).every, 1);

    const lxcam::ParsedArguments full = parseArguments(
        split("--format=png record 1 out --mode software --trigger-rate 50 --seconds 2 "
              "--buffer 64M --gain 3"));
    ASSERT_TRUE(full.error.isEmpty()) << full.error.toStdString();
    EXPECT_EQ(full.options.recordFormat, RecordFormat::Png);
    EXPECT_EQ(full.options.bufferBytes, 64u << 20);
    EXPECT_EQ(full.options.mode, lxcam::TriggerMode::Software);
    EXPECT_EQ(full.options.seconds, 2.0);
    EXPECT_FALSE(full.options.frames);
    EXPECT_EQ(full.options.gain, 3);

    // --save-every's pool may be sized too.
    const lxcam::ParsedArguments every =
        parseArguments(split("grab 1 --save-every 1 d --buffer 2G"));
    ASSERT_TRUE(every.error.isEmpty()) << every.error.toStdString();
    EXPECT_EQ(every.options.bufferBytes, 2ull << 30);
}

struct SizeRow {
    const char* name;
    const char* value;
    std::uint64_t bytes;  // 0: refused
};

void PrintTo(const SizeRow& row, std::ostream* os) {
    *os << row.name;
}

class BufferSize : public ::testing::TestWithParam<SizeRow> {};

TEST_P(BufferSize, IsReadInBytesOrPowersOf1024) {
    lxcam::Options o;
    const QString error = lxcam::readBufferSize(o, QLatin1String(GetParam().value));
    if (GetParam().bytes == 0) {
        EXPECT_TRUE(error.contains(QStringLiteral("--buffer"))) << error.toStdString();
        EXPECT_FALSE(o.bufferBytes);
    } else {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(o.bufferBytes, GetParam().bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BufferSize,
    ::testing::Values(SizeRow{"Bytes", "4096", 4096}, SizeRow{"Kilo", "3K", 3 * 1024},
                      SizeRow{"MegaLowerCase", "5m", 5u << 20}, SizeRow{"Giga", "2G", 2ull << 30},
                      SizeRow{"Largest", "1024G", 1ull << 40}, SizeRow{"OneByte", "1", 1},
                      SizeRow{"Zero", "0", 0}, SizeRow{"TooLarge", "1025G", 0},
                      SizeRow{"TooManyBytes", "1099511627777", 0}, SizeRow{"Negative", "-1M", 0},
                      SizeRow{"Tera", "1T", 0}, SizeRow{"UnitOnly", "M", 0},
                      SizeRow{"Empty", "", 0}, SizeRow{"Fraction", "1.5G", 0}),
    [](const ::testing::TestParamInfo<SizeRow>& p) { return std::string(p.param.name); });

// Without --buffer the pool is 1 GiB, or a quarter of the memory on a small machine.
TEST(BufferSize, DefaultIsAGibibyteOrAQuarterOfTheMemory) {
    const struct {
        const char* name;
        std::uint64_t memory, pool;
    } rows[] = {{"LargeMachine", 64ull << 30, 1ull << 30},
                {"FourGibibytes", 4ull << 30, 1ull << 30},
                {"SmallMachine", 2ull << 30, 512ull << 20},
                {"Unknown", 0, 1ull << 30}};
    for (const auto& row : rows)
        EXPECT_EQ(lxcam::defaultBufferBytes(row.memory), row.pool) << row.name;
}

// Under an address-space limit (ulimit -v) smaller than the memory, the pool is of the limit.
TEST(BufferSize, DefaultKeepsToTheSmallerOfMemoryAndAddressSpace) {
    const struct {
        const char* name;
        std::uint64_t memory, limit, pool;
    } rows[] = {{"NoLimit", 2ull << 30, 0, 512ull << 20},
                {"LimitBelowMemory", 64ull << 30, 2ull << 30, 512ull << 20},
                {"LimitAboveMemory", 2ull << 30, 64ull << 30, 512ull << 20},
                {"MemoryUnknown", 0, 2ull << 30, 512ull << 20},
                {"NeitherKnown", 0, 0, 1ull << 30}};
    for (const auto& row : rows)
        EXPECT_EQ(lxcam::defaultBufferBytes(row.memory, row.limit), row.pool) << row.name;
}

// A pool that could never be had is refused with both sizes; 0 stands for not known, no limit.
TEST(BufferSize, MoreThanTheMemoryOrTheAddressSpaceIsRefused) {
    constexpr std::uint64_t kG = 1ull << 30;
    const struct {
        const char* name;
        std::uint64_t pool, memory, addressLimit;
        const char* error;  // empty: taken
    } rows[] = {
        {"Fits", 4 * kG, 23 * kG + kG / 2, 0, ""},
        {"AllTheMemory", 23 * kG, 23 * kG, 0, ""},
        {"MoreThanTheMemory", 100 * kG, 23 * kG + kG / 2, 0,
         "--buffer: a pool of 100.0 GiB is more than the memory of this machine (23.5 GiB)"},
        {"MoreThanTheAddressSpace", 3 * kG, 23 * kG, 2 * kG + kG / 2,
         "--buffer: a pool of 3.0 GiB is more than the address space this process may take "
         "(ulimit -v: 2.5 GiB)"},
        {"WithinTheAddressSpace", 2 * kG, 23 * kG, 2 * kG, ""},
        {"MemoryNotKnown", 100 * kG, 0, 0, ""},
        {"SmallUnits", 1536 << 10, 0, 1000 << 10,
         "--buffer: a pool of 1.5 MiB is more than the address space this process may take "
         "(ulimit -v: 1000.0 KiB)"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(lxcam::poolSizeProblem(row.pool, row.memory, row.addressLimit).toStdString(),
                  row.error)
            << row.name;
}

// Sizes in the pool messages: bytes below 1 KiB, then the largest unit that keeps the figure
// at 1024 or more only beyond TiB.
TEST(BufferSize, SizesAreShownInTheirUnit) {
    EXPECT_EQ(lxcam::sizeText(1023).toStdString(), "1023 bytes");
    EXPECT_EQ(lxcam::sizeText(1024).toStdString(), "1.0 KiB");
    EXPECT_EQ(lxcam::sizeText(3ull << 29).toStdString(), "1.5 GiB");
    EXPECT_EQ(lxcam::sizeText(1ull << 60).toStdString(), "1048576.0 TiB");
}

struct RefusedRow {
    const char* name;
    const char* args;
    const char* error;  // the whole message
};

void PrintTo(const RefusedRow& row, std::ostream* os) {
    *os << row.name;
}

class RecordRefused : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(RecordRefused, WithItsReason) {
    EXPECT_EQ(parseArguments(split(GetParam().args)).error.toStdString(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordRefused,
    ::testing::Values(
        RefusedRow{"NoFolder", "record 1",
                   "record wants a camera key (or the number that list shows) and a folder: "
                   "record KEY|N DIR"},
        RefusedRow{"NothingAtAll", "record",
                   "record wants a camera key (or the number that list shows) and a folder: "
                   "record KEY|N DIR"},
        RefusedRow{"ThreeWords", "record 1 out more", "unexpected argument 'more'"},
        RefusedRow{"UnknownFormat", "record 1 out --format jpg",
                   "--format: 'jpg' is not one of raw, tiff, png"},
        RefusedRow{"SaveWithRecord", "record 1 out --save x.png",
                   "--save applies to grab; record keeps every frame"},
        RefusedRow{"SaveEveryWithRecord", "record 1 out --save-every 2 d",
                   "--save-every applies to grab; record keeps every frame"},
        RefusedRow{"FormatWithGrab", "grab 1 --format raw", "--format applies to record"},
        RefusedRow{"BufferWithPlainGrab", "grab 1 --buffer 1M",
                   "--buffer applies to record and --save-every"},
        RefusedRow{"FormatWithList", "list --format tiff",
                   "grab options given to a command other than grab"},
        RefusedRow{"TriggerRateOutsideSoftware", "record 1 out --trigger-rate 5",
                   "--trigger-rate applies to --mode software"}),
    [](const ::testing::TestParamInfo<RefusedRow>& p) { return std::string(p.param.name); });

// The command, its options and exit code 11 are in the help; the test hook for a slow disk is
// not.
TEST(RecordOptions, HelpNamesTheCommandAndItsExitCode) {
    const QString help = lxcam::helpText();
    EXPECT_TRUE(help.contains(QStringLiteral(
        "       lxcam [options] record KEY|N DIR [grab options] [record options]\n")));
    EXPECT_TRUE(help.contains(QStringLiteral("\nRecord options:\n  --format F  ")));
    EXPECT_TRUE(help.contains(QStringLiteral("  --buffer SIZE  ")));
    EXPECT_TRUE(help.contains(
        QStringLiteral("  11 frames not recorded (record, --save-every: the pool was full)\n")));
    EXPECT_FALSE(help.contains(QStringLiteral("LXCAM_TEST")));
}

// The summary's recording lines, and the JSON object; a grab's JSON has no recording.
TEST(RecordSummary, NamesWhatWasRecordedAndWhatWasDropped) {
    lxcam::GrabSummary s;
    s.stopReason = lxcam::StopReason::Frames;
    lxcam::RecordingReport r;
    r.directory = QStringLiteral("out");
    r.format = QStringLiteral("raw");
    r.recorded = 7;
    r.bytes = 2500000;
    r.poolBytes = 3u << 20;
    r.synced = true;
    s.recording = r;
    EXPECT_TRUE(lxcam::summaryText(s).endsWith(
        QStringLiteral("recorded   7 frames, 2.5 MB, to out (raw, synced)\n")))
        << lxcam::summaryText(s).toStdString();

    r.dropped = 3;
    r.firstDropped = {4, 6, 9};
    r.synced = false;
    r.seconds = 1.5;
    s.recording = r;
    EXPECT_TRUE(lxcam::summaryText(s).endsWith(
        QStringLiteral("recorded   7 frames, 2.5 MB, to out (raw, not synced)\n"
                       "dropped    3 frames (the pool of 3.0 MiB was full), first: 4, 6, 9\n")))
        << lxcam::summaryText(s).toStdString();
    const QJsonObject json = QJsonDocument::fromJson(lxcam::summaryJson(s)).object();
    EXPECT_EQ(QJsonDocument(json.value(QStringLiteral("recording")).toObject())
                  .toJson(QJsonDocument::Compact)
                  .toStdString(),
              "{\"bytes\":2500000,\"directory\":\"out\",\"dropped\":3,\"firstDropped\":[4,6,9],"
              "\"format\":\"raw\",\"poolBytes\":3145728,\"recorded\":7,\"seconds\":1.5,"
              "\"synced\":false}");

    s.recording.reset();
    EXPECT_FALSE(QJsonDocument::fromJson(lxcam::summaryJson(s))
                     .object()
                     .contains(QStringLiteral("recording")));
    EXPECT_FALSE(lxcam::summaryText(s).contains(QStringLiteral("recorded")));
}

}  // namespace
