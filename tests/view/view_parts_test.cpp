// The viewer's parts without a window: the frame mailbox, and what it reads from a frame.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "FrameAnalysis.h"
#include "FrameMailbox.h"
#include "ICameraObject.h"
#include "ImageView.h"

namespace {

using lxcam::FrameCopy;
using lxview::FrameMailbox;

// A camera object that announces whatever frame the test gives it.
class FakeCamera final : public ICameraObject {
public:
    FakeCamera() : ICameraObject(nullptr, nullptr) {}
    std::int32_t IOpenCamera() override { return 1; }
    void ICloseCamera() override {}
    std::int32_t IStartCamera() override { return 1; }
    void IStopCamera() override {}

    void announce(std::vector<unsigned char>& pixels, int w, int h, PixelFormat f, int bits) {
        m_nWidth = w;
        m_nHeight = h;
        m_ePixelFormat = f;
        m_nBitsPerPixel = bits;
        m_pImageData = pixels.data();
    }
};

TEST(FrameMailbox, CopiesOnlyWhenTheDisplayAskedAndCountsEveryFrame) {
    FrameMailbox box;
    FakeCamera camera;
    std::vector<unsigned char> pixels(4 * 2, 0);
    camera.announce(pixels, 4, 2, GRAY8, 8);

    pixels[0] = 11;
    box.OnImageReady(&camera);
    pixels[0] = 22;  // the display has not taken the first: not copied over it
    box.OnImageReady(&camera);
    box.OnImageReady(&camera);
    EXPECT_EQ(box.received(), 3);

    FrameCopy taken;
    ASSERT_TRUE(box.take(taken));
    EXPECT_EQ(taken.bytes[0], 11);
    EXPECT_EQ(taken.index, 1);
    EXPECT_FALSE(box.take(taken)) << "one frame was taken twice";
    box.OnImageReady(&camera);
    EXPECT_FALSE(box.take(taken)) << "copied before the display asked again";

    box.want();
    pixels[0] = 33;
    box.OnImageReady(&camera);
    ASSERT_TRUE(box.take(taken));
    EXPECT_EQ(taken.bytes[0], 33);
    EXPECT_EQ(taken.index, 5);
    EXPECT_EQ(box.received(), 5);
}

// A frame whose fields describe no pixels (or a null buffer) is counted, never read.
TEST(FrameMailbox, CountsButSkipsFramesItCannotCopy) {
    FrameMailbox box;
    FakeCamera camera;
    std::vector<unsigned char> pixels(4, 0);
    camera.announce(pixels, 0, 2, GRAY8, 8);
    box.OnImageReady(&camera);
    camera.announce(pixels, 2, 2, GRAY8, 8);
    camera.m_pImageData = nullptr;
    box.OnImageReady(&camera);
    box.OnImageReady(nullptr);
    FrameCopy taken;
    EXPECT_FALSE(box.take(taken));
    EXPECT_EQ(box.received(), 3);
    EXPECT_EQ(box.unusable(), 2);
}

// The frame thread and the display's take/want race freely (TSan watches); every frame is
// counted and every copy is whole.
TEST(FrameMailbox, FrameThreadAndDisplayRunConcurrently) {
    FrameMailbox box;
    FakeCamera camera;
    std::vector<unsigned char> pixels(64 * 64, 1);
    camera.announce(pixels, 64, 64, GRAY8, 8);
    std::thread frames([&] {
        for (int i = 0; i < 20000; ++i) box.OnImageReady(&camera);
    });
    FrameCopy taken;
    int shown = 0;
    while (box.received() < 20000) {
        if (box.take(taken)) {
            ++shown;
            EXPECT_EQ(taken.bytes.size(), 64u * 64u);
            box.want();
        } else {
            // A display that polled without pause would hold the lock so often that the frame
            // thread, which never waits for it, could skip every frame.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    frames.join();
    // The frame thread may be done before the display first looks: its copy still waits.
    if (box.take(taken))
        ++shown;
    EXPECT_EQ(box.received(), 20000);
    EXPECT_GE(shown, 1);
}

FrameCopy frameOf(PixelFormat format, int bits, int w, int h, std::vector<unsigned char> bytes) {
    FrameCopy f;
    f.format = {w, h, bits, format};
    f.bytes = std::move(bytes);
    return f;
}

struct PixelCase {
    const char* name;
    FrameCopy frame;
    QString text;  // of pixel (1, 0)
};

// Each announced format read at full depth and in the right channel order.
TEST(FrameAnalysis, PixelUnderTheCursor) {
    const PixelCase cases[] = {
        {"gray8", frameOf(GRAY8, 8, 2, 1, {5, 200}), QStringLiteral("x 1  y 0  value 200")},
        {"gray16", frameOf(GRAY16, 16, 2, 1, {0, 0, 0x34, 0x12}),
         QStringLiteral("x 1  y 0  value 4660")},
        {"rgb24", frameOf(RGB24, 24, 2, 1, {0, 0, 0, 1, 2, 3}),
         QStringLiteral("x 1  y 0  R 1  G 2  B 3")},
        {"bgr24", frameOf(BGR24, 24, 2, 1, {0, 0, 0, 1, 2, 3}),
         QStringLiteral("x 1  y 0  R 3  G 2  B 1")},
        {"rgb32", frameOf(RGB32, 32, 2, 1, {0, 0, 0, 0, 1, 2, 3, 9}),
         QStringLiteral("x 1  y 0  R 1  G 2  B 3")},
        {"bgr32", frameOf(BGR32, 32, 2, 1, {0, 0, 0, 0, 1, 2, 3, 9}),
         QStringLiteral("x 1  y 0  R 3  G 2  B 1")},
        {"rgb48", frameOf(RGB48, 48, 2, 1, {0, 0, 0, 0, 0, 0, 1, 1, 2, 0, 0, 3}),
         QStringLiteral("x 1  y 0  R 257  G 2  B 768")},
    };
    for (const PixelCase& c : cases) {
        EXPECT_EQ(lxview::pixelText(c.frame, 1, 0), c.text) << c.name;
        EXPECT_EQ(lxview::pixelText(c.frame, 2, 0), QString()) << c.name << ": outside";
        EXPECT_EQ(lxview::pixelText(c.frame, -1, 0), QString()) << c.name << ": outside";
    }
}

// Frames the conversion would refuse are not read either: a short copy, a format whose bit
// depth disagrees, an unknown format.
TEST(FrameAnalysis, IgnoresFramesThatDoNotHoldWhatTheyAnnounce) {
    const FrameCopy bad[] = {
        frameOf(GRAY8, 8, 4, 4, {1, 2, 3}),
        frameOf(RGB24, 8, 2, 1, {1, 2}),
        frameOf(None, 8, 2, 1, {1, 2}),
    };
    for (const FrameCopy& f : bad) {
        EXPECT_EQ(lxview::histogramOf(f).channels, 0);
        EXPECT_FALSE(lxview::pixelAt(f, 0, 0));
    }
}

TEST(FrameAnalysis, SixteenBitSamplesFallIntoTheBinOfTheirHighByte) {
    const FrameCopy f = frameOf(GRAY16, 16, 3, 1, {0xFF, 0x00, 0x00, 0x01, 0xFF, 0xFF});
    const lxview::Histogram h = lxview::histogramOf(f);
    ASSERT_EQ(h.channels, 1);
    EXPECT_EQ(h.bins[0][0], 1u);
    EXPECT_EQ(h.bins[0][1], 1u);
    EXPECT_EQ(h.bins[0][255], 1u);
}

// Wheel zoom keeps the frame pixel under the cursor where it was, and dragging at a zoom
// moves the picture with the mouse; catches sign and scale slips in the view's geometry.
TEST(ImageView, ZoomsAboutTheCursorAndPansByDragging) {
    lxview::ImageView view;
    view.resize(400, 300);
    QImage image(100, 80, QImage::Format_Grayscale8);
    image.fill(128);
    view.setImage(image);
    view.show();
    EXPECT_TRUE(view.fitting());
    EXPECT_DOUBLE_EQ(view.zoom(), 300.0 / 80.0);

    const QPoint cursor(120, 100);
    const QPoint before = view.framePixelAt(cursor);
    ASSERT_NE(before, QPoint(-1, -1));
    QWheelEvent wheel(QPointF(cursor), view.mapToGlobal(cursor), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_FALSE(view.fitting());
    EXPECT_NEAR(view.zoom(), 300.0 / 80.0 * 1.25, 1e-9);
    EXPECT_EQ(view.framePixelAt(cursor), before);

    view.fit();
    view.setZoom(2.0);  // the frame 200 x 160, centred: pixel (50, 40) at the centre
    EXPECT_EQ(view.framePixelAt(QPoint(200, 150)), QPoint(50, 40));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    QMouseEvent move(QEvent::MouseMove, QPointF(220, 160), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(220, 160));
    EXPECT_EQ(view.framePixelAt(QPoint(220, 160)), QPoint(50, 40));
    EXPECT_EQ(view.framePixelAt(QPoint(0, 0)), QPoint(-1, -1)) << "outside the frame";
}

}  // namespace
