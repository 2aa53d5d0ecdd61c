// The TIFF files of a recording as a strict reader sees them: every directory entry as baseline
// TIFF has it, frames without a layout refused, and the conversion into RGB staying within the
// frame's bytes and its RGB ones (each ending at an inaccessible page here).

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <map>

#include "LentFrame.h"
#include "RecordingDir.h"
#include "record/Recording.h"
#include "record/TiffHeader.h"

namespace {

using lxcam::RecordFormat;
using lxcam::RecordingConfig;
using lxcam::test::LentFrame;

struct TiffRow {
    const char* name;
    PixelFormat format;
    int bitsPerPixel;
};

void PrintTo(const TiffRow& row, std::ostream* os) {
    *os << row.name;
}

std::string rowName(const ::testing::TestParamInfo<TiffRow>& p) {
    return p.param.name;
}

// The one frame of a TIFF recording of a 5 x 3 frame: its file, and why not; *there: whether
// a file of the frame's name is in the folder.
QByteArray recordOne(const TiffRow& row, QString* error, bool* there = nullptr) {
    QTemporaryDir dir;
    RecordingConfig config;
    config.format = RecordFormat::Tiff;
    std::unique_ptr<lxcam::Recording> recording = lxcam::test::startIn(dir, config);
    if (!recording)
        return {};
    LentFrame camera(row.format, row.bitsPerPixel, 5, 3);
    camera.fill(1);
    recording->offer(camera, 1, std::chrono::steady_clock::now());
    *error = recording->finish().error;
    QFile file(dir.filePath(QStringLiteral("frame_000001.tif")));
    if (there != nullptr)
        *there = file.exists();
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TiffDirectory : public ::testing::TestWithParam<TiffRow> {};

// Tags in ascending order, each with the count baseline TIFF gives it (one strip; the bits of
// each sample), the strip where the pixels are and exactly as long, and no further image.
TEST_P(TiffDirectory, EveryEntryIsAsBaselineTiffHasIt) {
    QString error;
    const QByteArray file = recordOne(GetParam(), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_GT(file.size(), 8);
    const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
    const auto u16 = [&](std::uint32_t at) { return qFromLittleEndian<quint16>(bytes + at); };
    const auto u32 = [&](std::uint32_t at) { return qFromLittleEndian<quint32>(bytes + at); };
    ASSERT_EQ(file.left(2), QByteArray("II"));
    ASSERT_EQ(u16(2), 42);
    const std::uint32_t ifd = u32(4);
    const std::uint32_t entries = u16(ifd);
    ASSERT_LE(ifd + 2 + entries * 12 + 4, static_cast<std::uint32_t>(file.size()));
    struct Entry {
        quint16 type;
        quint32 count, value;
    };
    std::map<quint16, Entry> tags;
    for (std::uint32_t i = 0, at = ifd + 2; i < entries; ++i, at += 12) {
        const quint16 tag = u16(at);
        EXPECT_TRUE(tags.empty() || tags.rbegin()->first < tag) << "tag " << tag;
        const quint16 type = u16(at + 2);
        const quint32 count = u32(at + 4);
        tags[tag] = {type, count, type == 3 && count == 1 ? u16(at + 8) : u32(at + 8)};
    }
    EXPECT_EQ(u32(ifd + 2 + entries * 12), 0u);

    const int channels = GetParam().format == GRAY8 || GetParam().format == GRAY16 ? 1 : 3;
    const std::map<quint16, quint32> counts{{256, 1}, {257, 1}, {258, channels}, {259, 1}, {262, 1},
                                            {273, 1}, {277, 1}, {278, 1},        {279, 1}};
    for (const auto& [tag, count] : counts) {
        ASSERT_TRUE(tags.count(tag)) << "tag " << tag << " missing";
        EXPECT_EQ(tags[tag].count, count) << "tag " << tag;
    }
    const quint32 bits = channels == 1 ? tags[258].value : u16(tags[258].value);
    EXPECT_EQ(tags[256].value, 5u);
    EXPECT_EQ(tags[257].value, 3u);
    EXPECT_EQ(tags[277].value, static_cast<quint32>(channels));
    EXPECT_GE(tags[278].value, 3u);  // one strip
    EXPECT_EQ(tags[279].value, 5u * 3u * static_cast<quint32>(channels) * bits / 8u);
    EXPECT_EQ(tags[273].value + tags[279].value, static_cast<quint32>(file.size()));
}

INSTANTIATE_TEST_SUITE_P(Rows, TiffDirectory,
                         ::testing::Values(TiffRow{"Gray8", GRAY8, 8},
                                           TiffRow{"Gray16", GRAY16, 16},
                                           TiffRow{"Rgb24", RGB24, 24}, TiffRow{"Bgr32", BGR32, 32},
                                           TiffRow{"Rgb48", RGB48, 48}),
                         rowName);

class TiffRefusal : public ::testing::TestWithParam<TiffRow> {};

// A frame whose format has no layout, or whose bits are not its layout's, is not guessed at:
// the write fails and nothing is in place.
TEST_P(TiffRefusal, AFrameWithoutItsLayoutIsNotWritten) {
    QString error;
    bool there = true;
    const QByteArray file = recordOne(GetParam(), &error, &there);
    EXPECT_TRUE(error.contains(QStringLiteral("the frame has no layout to write by")))
        << error.toStdString();
    EXPECT_TRUE(file.isEmpty());
    EXPECT_FALSE(there);
}

INSTANTIATE_TEST_SUITE_P(Rows, TiffRefusal,
                         ::testing::Values(TiffRow{"NoLayout", None, 8},
                                           TiffRow{"GreyOf16Bits", GRAY8, 16},
                                           TiffRow{"ColourOf32Bits", RGB24, 32}),
                         rowName);

// n bytes that end exactly where an inaccessible page begins: a byte read or written past them
// ends the test with a fault, in any build.
class Guarded {
public:
    explicit Guarded(std::size_t n) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        m_size = (n + page - 1) / page * page + page;
        void* map =
            ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return;
        m_map = static_cast<unsigned char*>(map);
        if (::mprotect(m_map + m_size - page, page, PROT_NONE) == 0)
            m_data = m_map + m_size - page - n;
    }
    ~Guarded() {
        if (m_map != nullptr)
            ::munmap(m_map, m_size);
    }
    unsigned char* data() const { return m_data; }

private:
    std::size_t m_size = 0;
    unsigned char* m_map = nullptr;
    unsigned char* m_data = nullptr;
};

class TiffConversion : public ::testing::TestWithParam<TiffRow> {};

// The converted frame is frameToImage's picture, read and written within bounds.
TEST_P(TiffConversion, StaysWithinTheFrameAndItsRgb) {
    const TiffRow& row = GetParam();
    LentFrame camera(row.format, row.bitsPerPixel, 5, 3);
    camera.fill(4);
    const lxcam::FrameCopy frame = camera.copy(4);
    Guarded pixels(frame.bytes.size());
    Guarded rgb(5 * 3 * 3);
    ASSERT_TRUE(pixels.data() && rgb.data());
    std::copy(frame.bytes.begin(), frame.bytes.end(), pixels.data());
    lxcam::tiffPixels(frame.format, pixels.data(), rgb.data());

    QString error;
    const QImage expected = lxcam::frameToImage(frame, &error);
    ASSERT_FALSE(expected.isNull()) << error.toStdString();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const unsigned char* p = rgb.data() + (y * 5 + x) * 3;
            EXPECT_EQ(qRgb(p[0], p[1], p[2]), expected.pixel(x, y)) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TiffConversion,
                         ::testing::Values(TiffRow{"Bgr24", BGR24, 24}, TiffRow{"Rgb32", RGB32, 32},
                                           TiffRow{"Bgr32", BGR32, 32}),
                         rowName);

}  // namespace
