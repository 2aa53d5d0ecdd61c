// PNG output: each announced pixel format comes back from the file with its channels in the
// right order and, for 16-bit formats, at full depth.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "host/FrameImage.h"

namespace {

using lxcam::FrameCopy;

// Three pixels across keep some rows off a four-byte boundary: a GRAY8 row is 3 bytes and an RGB24
// row 9, so a reader that assumes aligned rows would give wrong pixels in the second row.
constexpr int kWidth = 3;
constexpr int kHeight = 2;

// Distinct samples per pixel and channel, so that a swap or a shift shows.
std::uint16_t sample16(int pixel, int channel) {
    // Pixel 1, channel 2 gives 0x2000 + 0x0333 = 0x2333. The largest value used, pixel 5 with
    // channel 2, is 0x6333 and fits in 16 bits.
    return static_cast<std::uint16_t>(0x1000 * (pixel + 1) + 0x0111 * (channel + 1));
}
std::uint8_t sample8(int pixel, int channel) {
    // Pixel 5, channel 2 gives 200 + 3 + 4 = 207, so the six pixels stay within a byte.
    return static_cast<std::uint8_t>(40 * pixel + 3 + 2 * channel);
}

// savedBitPlanes differs from bitsPerPixel for the 32-bit formats, whose fourth byte is not saved.
struct FormatRow {
    const char* name;
    PixelFormat format;
    int bitsPerPixel;
    int savedBitPlanes;  // what the PNG holds per pixel
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const FormatRow& row, std::ostream* os) {
    *os << row.name;
}

// Lays out the frame as the module announces it, and what each pixel must read back as, in
// 16-bit channels (8-bit v reads back as v * 257).
FrameCopy makeFrame(const FormatRow& row, std::vector<QRgba64>& expected) {
    // Pixels are appended in row order with no padding between rows. The caller passes an empty
    // vector, so that expected[p] belongs to pixel p.
    FrameCopy frame;
    frame.format = {kWidth, kHeight, row.bitsPerPixel, row.format};
    for (int p = 0; p < kWidth * kHeight; ++p) {
        auto& b = frame.bytes;
        const auto r8 = sample8(p, 0), g8 = sample8(p, 1), b8 = sample8(p, 2);
        switch (row.format) {
            case GRAY8:
                b.push_back(r8);
                // Multiplying by 257 repeats the byte in both halves: 0x55 becomes 0x5555, and
                // 0xFF would become 0xFFFF.
                expected.push_back(QRgba64::fromRgba64(r8 * 257, r8 * 257, r8 * 257, 0xFFFF));
                break;
            case GRAY16: {
                const std::uint16_t v = sample16(p, 0);
                // Low byte first: 0x2111 is stored as 0x11, 0x21.
                b.push_back(static_cast<unsigned char>(v & 0xFF));
                b.push_back(static_cast<unsigned char>(v >> 8));
                expected.push_back(QRgba64::fromRgba64(v, v, v, 0xFFFF));
                break;
            }
            case RGB24:
            case RGB32:
                b.insert(b.end(), {r8, g8, b8});
                if (row.format == RGB32)
                    b.push_back(p % 2 ? 0x00 : 0x7F);  // the fourth byte must not matter
                expected.push_back(QRgba64::fromRgba64(r8 * 257, g8 * 257, b8 * 257, 0xFFFF));
                break;
            case BGR24:
            case BGR32:
                // Only the byte order in the frame is reversed; the expected pixel below is still
                // built as red, green, blue.
                b.insert(b.end(), {b8, g8, r8});
                if (row.format == BGR32)
                    b.push_back(0x00);
                expected.push_back(QRgba64::fromRgba64(r8 * 257, g8 * 257, b8 * 257, 0xFFFF));
                break;
            case RGB48:
                // Each channel takes two bytes, low byte first, which makes six bytes per pixel.
                for (int c = 0; c < 3; ++c) {
                    b.push_back(static_cast<unsigned char>(sample16(p, c) & 0xFF));
                    b.push_back(static_cast<unsigned char>(sample16(p, c) >> 8));
                }
                expected.push_back(
                    QRgba64::fromRgba64(sample16(p, 0), sample16(p, 1), sample16(p, 2), 0xFFFF));
                break;
            default:
                break;
        }
    }
    return frame;
}

class PngFormats : public ::testing::TestWithParam<FormatRow> {};

// The frame goes through savePng and Qt's own PNG reader, so the comparison covers what is really
// in the file.
TEST_P(PngFormats, ReadBackWithTheCameraSamples) {
    std::vector<QRgba64> expected;
    const FrameCopy frame = makeFrame(GetParam(), expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frame.png"));
    QString error;
    // The checks below need the file, so a failed save ends the test here with savePng's reason.
    ASSERT_TRUE(lxcam::savePng(frame, path, &error)) << error.toStdString();

    const QImage loaded(path, "png");
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.width(), kWidth);
    EXPECT_EQ(loaded.height(), kHeight);
    // Checked before the conversion below, which widens every format to 64 bits and would hide a
    // lost depth. A GRAY16 frame saved with 8 bits would show 8 planes here instead of 16.
    EXPECT_EQ(loaded.bitPlaneCount(), GetParam().savedBitPlanes);
    // One 16-bit layout lets the same loop check every format; 8-bit samples are widened by the
    // same factor of 257 that makeFrame uses.
    const QImage wide = loaded.convertToFormat(QImage::Format_RGBA64);
    for (int p = 0; p < kWidth * kHeight; ++p) {
        // With three pixels per row, p = 4 is row 1, column 1. Going through constScanLine leaves
        // any row padding to Qt.
        const QRgba64 got =
            reinterpret_cast<const QRgba64*>(wide.constScanLine(p / kWidth))[p % kWidth];
        EXPECT_EQ(got.red(), expected[p].red()) << "pixel " << p;
        EXPECT_EQ(got.green(), expected[p].green()) << "pixel " << p;
        EXPECT_EQ(got.blue(), expected[p].blue()) << "pixel " << p;
        EXPECT_EQ(got.alpha(), 0xFFFF) << "pixel " << p;
    }
}

// The name generator feeds the test names, which GoogleTest limits to letters, digits and
// underscores, hence "Gray8" and the like.
INSTANTIATE_TEST_SUITE_P(
    Rows, PngFormats,
    ::testing::Values(FormatRow{"Gray8", GRAY8, 8, 8}, FormatRow{"Gray16", GRAY16, 16, 16},
                      FormatRow{"Rgb24", RGB24, 24, 24}, FormatRow{"Rgb32", RGB32, 32, 24},
                      FormatRow{"Bgr24", BGR24, 24, 24}, FormatRow{"Bgr32", BGR32, 32, 24},
                      FormatRow{"Rgb48", RGB48, 48, 48}),
    [](const ::testing::TestParamInfo<FormatRow>& p) { return std::string(p.param.name); });

struct BrokenRow {
    const char* name;
    lxcam::FrameFormat format;
    std::size_t bytes;
    const char* errorMentions;
};

void PrintTo(const BrokenRow& row, std::ostream* os) {
    *os << row.name;
}

class BrokenFrames : public ::testing::TestWithParam<BrokenRow> {};

// A frame the module announced inconsistently is refused instead of read past its end.
TEST_P(BrokenFrames, AreRefusedWithAReason) {
    FrameCopy frame;
    frame.format = GetParam().format;
    // The content is irrelevant here; only the number of bytes counts against the announced
    // format.
    frame.bytes.assign(GetParam().bytes, 0);
    QString error;
    EXPECT_TRUE(lxcam::frameToImage(frame, &error).isNull());
    // A null image alone could come from another check, so the message must also name the cause
    // this row sets up.
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().errorMentions))) << error.toStdString();
}

// Each row breaks one thing. The first three supply the 16 bytes that 4 x 4 pixels of 8 bits take,
// so the size cannot be the reason; ShortCopy has 31 of the 4 * 4 * 2 = 32 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, BrokenFrames,
    ::testing::Values(BrokenRow{"NoFormat", {4, 4, 8, None}, 16, "None"},
                      BrokenRow{
                          "UnknownCode", {4, 4, 8, static_cast<PixelFormat>(7)}, 16, "code 7"},
                      BrokenRow{"DepthDisagrees", {4, 4, 8, RGB24}, 16, "8 bits per pixel"},
                      BrokenRow{"ShortCopy", {4, 4, 16, GRAY16}, 31, "32 needed"},
                      BrokenRow{"NoSize", {0, 4, 8, GRAY8}, 0, "needed"}),
    [](const ::testing::TestParamInfo<BrokenRow>& p) { return std::string(p.param.name); });

TEST(FrameBytes, AreComputedWithoutOverflow) {
    EXPECT_EQ(lxcam::frameByteCount({65535, 65535, 48, RGB48}), 65535ull * 65535ull * 6ull);
    EXPECT_EQ(lxcam::frameByteCount({-1, 4, 8, GRAY8}), 0u);
    EXPECT_EQ(lxcam::frameByteCount({1, 1, 8, GRAY8}), 1u) << "one pixel is a frame";
    EXPECT_EQ(lxcam::frameByteCount({3, 1, 1, None}), 1u) << "bits round up to a whole byte";
}

}  // namespace
