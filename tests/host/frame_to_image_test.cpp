// frameToImage, pinned row by row: the image format and every byte of every row, for each
// announced format, on a frame whose rows are no multiple of four bytes.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <cstring>
#include <functional>
#include <vector>

#include "host/FrameImage.h"
#include "host/PixelLayout.h"

namespace {

using lxcam::FrameCopy;

constexpr int kWidth = 3;
constexpr int kHeight = 2;

struct Row {
    const char* name;
    PixelFormat format;
    int bitsPerPixel;
    QImage::Format imageFormat;
    // The bytes the image holds for pixel p, given the frame's bytes of that pixel.
    std::function<QByteArray(const unsigned char* pixel)> expected;
};

QByteArray bytes(std::initializer_list<unsigned char> list) {
    return QByteArray(reinterpret_cast<const char*>(list.begin()), int(list.size()));
}

// The host's own order for a 16-bit sample given little-endian.
QByteArray native16(const unsigned char* p) {
    const quint16 v = static_cast<quint16>(p[0] | (p[1] << 8));
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
}

QByteArray rgba64(const unsigned char* p) {
    const QRgba64 v = QRgba64::fromRgba64(static_cast<quint16>(p[0] | (p[1] << 8)),
                                          static_cast<quint16>(p[2] | (p[3] << 8)),
                                          static_cast<quint16>(p[4] | (p[5] << 8)), 0xFFFF);
    return QByteArray(reinterpret_cast<const char*>(&v), 8);
}

TEST(FrameToImage, EachFormatGivesTheSameImageByteForByte) {
    const std::vector<Row> rows = {
        {"GRAY8", GRAY8, 8, QImage::Format_Grayscale8, [](auto p) { return bytes({p[0]}); }},
        {"GRAY16", GRAY16, 16, QImage::Format_Grayscale16, native16},
        {"RGB24", RGB24, 24, QImage::Format_RGB888,
         [](auto p) {
             return bytes({p[0], p[1], p[2]});
         }},
        {"BGR24", BGR24, 24, QImage::Format_RGB888,
         [](auto p) {
             return bytes({p[2], p[1], p[0]});
         }},
        {"RGB32, padding dropped", RGB32, 32, QImage::Format_RGB888,
         [](auto p) {
             return bytes({p[0], p[1], p[2]});
         }},
        {"BGR32, padding dropped", BGR32, 32, QImage::Format_RGB888,
         [](auto p) {
             return bytes({p[2], p[1], p[0]});
         }},
        {"RGB48", RGB48, 48, QImage::Format_RGBX64, rgba64},
    };
    for (const Row& row : rows) {
        const int pixelBytes = row.bitsPerPixel / 8;
        FrameCopy frame;
        frame.format = {kWidth, kHeight, row.bitsPerPixel, row.format};
        // Distinct bytes, the fourth of 32-bit pixels neither 0 nor 255.
        for (int i = 0; i < kWidth * kHeight * pixelBytes; ++i)
            frame.bytes.push_back(static_cast<unsigned char>(17 + 23 * i));
        QString error;
        const QImage image = lxcam::frameToImage(frame, &error);
        ASSERT_FALSE(image.isNull()) << row.name << ": " << error.toStdString();
        EXPECT_EQ(image.format(), row.imageFormat) << row.name;
        EXPECT_EQ(image.width(), kWidth) << row.name;
        EXPECT_EQ(image.height(), kHeight) << row.name;
        for (int y = 0; y < kHeight; ++y) {
            QByteArray want;
            for (int x = 0; x < kWidth; ++x)
                want += row.expected(frame.bytes.data() + (y * kWidth + x) * pixelBytes);
            const QByteArray got(reinterpret_cast<const char*>(image.constScanLine(y)),
                                 want.size());
            EXPECT_EQ(got.toHex().toStdString(), want.toHex().toStdString())
                << row.name << ", row " << y;
        }
    }
}

}  // namespace

namespace {

// A rows format must read exactly a pixel's bytes, or Qt would walk off the frame's rows.
TEST(PixelLayoutTable, RowsFormatsSpanAPixelAndOnlyTheSevenHaveALayout) {
    const PixelFormat announced[] = {GRAY8, GRAY16, RGB24, BGR24, RGB32, BGR32, RGB48};
    for (PixelFormat format : announced) {
        const lxcam::PixelLayout* layout = lxcam::pixelLayout(format);
        ASSERT_NE(layout, nullptr) << int{format};
        EXPECT_EQ(layout->format, format);
        EXPECT_EQ(layout->bitsPerPixel, layout->channels * layout->sampleBytes * 8 +
                                            (format == RGB32 || format == BGR32 ? 8 : 0))
            << int{format};
        if (layout->rows != QImage::Format_Invalid) {
            EXPECT_EQ(QImage(1, 1, layout->rows).depth(), layout->bitsPerPixel) << int{format};
        }
    }
    EXPECT_EQ(lxcam::pixelLayout(None), nullptr);
    EXPECT_EQ(lxcam::pixelLayout(static_cast<PixelFormat>(12345)), nullptr);
}

}  // namespace
