// The viewer's parts without a window: the frame mailbox, what it reads from a frame, its
// display range and its command line.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include "lxcam-view/CameraBar.h"
#include "lxcam-view/ControlsPanel.h"
#include "lxcam-view/CountersPanel.h"
#include "lxcam-view/DisplayRange.h"
#include "lxcam-view/FrameAnalysis.h"
#include "lxcam-view/FrameMailbox.h"
#include "lxcam-view/HistogramView.h"
#include "lxcam-view/ImageView.h"
#include "lxcam-view/ViewerCounters.h"
#include "lxcam-view/ViewerOptions.h"
#include "lxcam/Options.h"
#include "tests/support/FakeCameraObject.h"

namespace {

using lxcam::FrameCopy;
using lxview::FrameMailbox;

TEST(FrameMailbox, CopiesOnlyWhenTheDisplayAskedAndCountsEveryFrame) {
    FrameMailbox box;
    lxtest::FakeCameraObject camera;
    std::vector<unsigned char> pixels(4 * 2, 0);
    camera.announce(pixels.data(), 4, 2, GRAY8, 8);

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
    lxtest::FakeCameraObject camera;
    std::vector<unsigned char> pixels(4, 0);
    camera.announce(pixels.data(), 0, 2, GRAY8, 8);
    box.OnImageReady(&camera);
    camera.announce(pixels.data(), 2, 2, GRAY8, 8);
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
    lxtest::FakeCameraObject camera;
    std::vector<unsigned char> pixels(64 * 64, 1);
    camera.announce(pixels.data(), 64, 64, GRAY8, 8);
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

// Builds a frame by hand, without checking that the bytes match the announced size, format or
// depth; the tests of bad frames depend on that. The index is not set here.
FrameCopy frameOf(PixelFormat format, int bits, int w, int h, std::vector<unsigned char> bytes) {
    FrameCopy f;
    // The order is width, height, bits per pixel, format, which differs from the order of this
    // function's parameters.
    f.format = {w, h, bits, format};
    f.bytes = std::move(bytes);
    return f;
}

// The frames are two pixels wide and the second pixel is read, so a wrong number of bytes per
// pixel gives a wrong value instead of passing by luck.
struct PixelCase {
    const char* name;
    FrameCopy frame;
    QString text;  // of pixel (1, 0)
};

// Each announced format read at full depth and in the right channel order.
// The stand-in counts over its whole life: a session shows what its figures gained since it
// opened, a figure the stand-in cannot tell stays unknown, and one that went down (the
// stand-in started afresh) is shown as it stands.
TEST(SessionCounting, ShowsTheSessionsShareOfTheStandInsFigures) {
    using Figure = std::optional<std::uint64_t>;
    struct Case {
        const char* name;
        // The figure when the session began, the figure at present and what the viewer should
        // show. With 5 then and 12 now it shows 7; with 9 then and 3 now a difference would be
        // negative, so the 3 is shown as it is.
        Figure then, now, shown;
    };
    const Case cases[] = {
        {"gained", 5, 12, 7},
        {"unchanged", 5, 5, 0},
        {"unknown now", 5, std::nullopt, std::nullopt},
        {"unknown at the start", std::nullopt, 4, 4},
        {"went down", 9, 3, 3},
    };
    for (const Case& c : cases) {
        lxview::StandInFigures then, now;
        // The four figures get the same value, so one row of the table tests the rule on each of
        // them.
        then.triggersMissed = then.framesIncomplete = then.packetsMissing = then.underruns = c.then;
        now.triggersMissed = now.framesIncomplete = now.packetsMissing = now.underruns = c.now;
        lxview::SessionCounting counting;
        // begin() has to come before open(): it stores the starting figures that open() subtracts
        // from the present ones.
        counting.begin(then);
        FrameMailbox box;
        const lxview::ViewerCounters shown = counting.open(box, now, false);
        EXPECT_EQ(shown.triggersMissed, c.shown) << c.name;
        EXPECT_EQ(shown.framesIncomplete, c.shown) << c.name;
        EXPECT_EQ(shown.packetsMissing, c.shown) << c.name;
        EXPECT_EQ(shown.underruns, c.shown) << c.name;
    }
}

// Frames received come from the mailbox, frames displayed from the window; once closed, the
// session's figures stay until the next one begins.
// The session's rate runs from its first frame to its latest: frames after the first over
// that span, and nothing before there are two.
TEST(SessionCounting, SessionRateIsTheFramesAfterTheFirstOverTheirSpan) {
    FrameMailbox box;
    lxtest::FakeCameraObject camera;
    std::vector<unsigned char> pixels(4 * 2, 0);
    camera.announce(pixels.data(), 4, 2, GRAY8, 8);
    lxview::SessionCounting counting;
    counting.begin({});
    box.OnImageReady(&camera);
    EXPECT_EQ(counting.open(box, {}, false).sessionFps, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int i = 0; i < 3; ++i) box.OnImageReady(&camera);
    const double span =
        std::chrono::duration<double>(box.lastArrival() - box.firstArrival()).count();
    ASSERT_GT(span, 0.0);
    EXPECT_DOUBLE_EQ(counting.open(box, {}, false).sessionFps, 3.0 / span);
}

// The rate over the last second counts the frames since the session began, all of them.
TEST(SessionCounting, TheFirstSecondsRateCountsFromTheSessionsStart) {
    lxview::SessionCounting counting;
    counting.begin({});
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    counting.tick(1);
    EXPECT_GT(counting.fps(), 0.0) << "the one frame of the first second is counted";
}

TEST(SessionCounting, KeepsTheClosedSessionsFiguresUntilTheNextBegins) {
    FrameMailbox box;
    lxtest::FakeCameraObject camera;
    std::vector<unsigned char> pixels(4 * 2, 0);
    camera.announce(pixels.data(), 4, 2, GRAY8, 8);
    for (int i = 0; i < 3; ++i) box.OnImageReady(&camera);

    lxview::SessionCounting counting;
    counting.begin({});
    counting.countDisplayed();
    counting.countDisplayed();
    const lxview::ViewerCounters last = counting.open(box, {}, false);
    EXPECT_EQ(last.received, 3);
    EXPECT_EQ(last.displayed, 2);
    EXPECT_FALSE(last.lost);

    counting.close(last);
    const lxview::ViewerCounters closed = counting.closed(true);
    EXPECT_EQ(closed.received, 3);
    EXPECT_EQ(closed.displayed, 2);
    EXPECT_TRUE(closed.lost);

    counting.begin({});
    EXPECT_EQ(counting.closed(false).received, 0);
    EXPECT_EQ(counting.open(box, {}, false).displayed, 0);
}

TEST(FrameAnalysis, PixelUnderTheCursor) {
    // Samples of 16 bits are stored low byte first: 0x34, 0x12 is 0x1234, or 4660. In the 48-bit
    // row the second pixel's pairs (1, 1), (2, 0) and (0, 3) give 257, 2 and 768. The 32-bit rows
    // end in a 9 that must not appear in the text.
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
        // Column 2 is the first one past a width of 2, and column -1 the last one before the
        // frame. Both give an empty text rather than a neighbouring byte.
        EXPECT_EQ(lxview::pixelText(c.frame, 2, 0), QString()) << c.name << ": outside";
        EXPECT_EQ(lxview::pixelText(c.frame, -1, 0), QString()) << c.name << ": outside";
    }
}

// Frames the conversion would refuse are not read either: a short copy, a format whose bit
// depth disagrees, an unknown format.
TEST(FrameAnalysis, IgnoresFramesThatDoNotHoldWhatTheyAnnounce) {
    // The first frame has 3 bytes for 16 pixels. The second names 8 bits for a format that takes
    // 24, and the third has enough bytes for its size but no format to read them by.
    const FrameCopy bad[] = {
        frameOf(GRAY8, 8, 4, 4, {1, 2, 3}),
        frameOf(RGB24, 8, 2, 1, {1, 2}),
        frameOf(None, 8, 2, 1, {1, 2}),
    };
    for (const FrameCopy& f : bad) {
        // A histogram with 0 channels is the sign that nothing could be read, so callers must look
        // at the channel count before the bins.
        EXPECT_EQ(lxview::histogramOf(f).channels, 0);
        EXPECT_FALSE(lxview::pixelAt(f, 0, 0));
    }
}

TEST(FrameAnalysis, SixteenBitSamplesFallIntoTheBinOfTheirHighByte) {
    // Low byte first, these are 0x00FF, 0x0100 and 0xFFFF, with the high bytes 0, 1 and 255. The
    // first two are neighbouring values on either side of a bin's edge, and would both land
    // elsewhere if the bytes were swapped.
    const FrameCopy f = frameOf(GRAY16, 16, 3, 1, {0xFF, 0x00, 0x00, 0x01, 0xFF, 0xFF});
    const lxview::Histogram h = lxview::histogramOf(f);
    ASSERT_EQ(h.channels, 1);
    EXPECT_EQ(h.bins[0][0], 1u);
    EXPECT_EQ(h.bins[0][1], 1u);
    EXPECT_EQ(h.bins[0][255], 1u);
}

// A GRAY16 frame of the given samples, one row.
FrameCopy gray16Of(const std::vector<std::uint16_t>& samples) {
    std::vector<unsigned char> bytes;
    for (std::uint16_t v : samples) {
        // The low byte goes first, as the frame readers expect: 4095 becomes 0xFF, 0x0F.
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        bytes.push_back(static_cast<unsigned char>(v >> 8));
    }
    return frameOf(GRAY16, 16, static_cast<int>(samples.size()), 1, std::move(bytes));
}

// Every value of a 12-bit camera once, 0 to 4095.
FrameCopy twelveBitRamp() {
    // Sample v stands in column v, so the column number is also the value. The display tests use
    // this when they look up pixel 2048 or 4095.
    std::vector<std::uint16_t> samples(4096);
    for (std::size_t v = 0; v < samples.size(); ++v) samples[v] = static_cast<std::uint16_t>(v);
    return gray16Of(samples);
}

lxview::SampleCounts countsOf(const FrameCopy& frame) {
    // countSamples fills the object it is given; a new one for each call keeps the samples of an
    // earlier frame out of the result.
    lxview::SampleCounts counts;
    lxview::countSamples(frame, counts);
    return counts;
}

using lxview::RangeChoice;
using lxview::SampleRange;

struct RangeCase {
    const char* name;
    FrameCopy frame;
    RangeChoice choice;
    SampleRange range;
};

// Auto spans the thousandths at both ends (ranks 4 and 4091 of 4096 samples); a frame of one
// value gets the narrowest bit range that holds it.
TEST(DisplayRange, EachChoiceGivesItsRange) {
    // The values run evenly from 1000 to 2000. Once the ten outliers are in, ranks 0 to 4 are the
    // zeros and ranks 9995 to 9999 the 65535s. The thousandths fall on ranks 9 and 9990 of 10000,
    // inside the runs of 1000 and 2000, so the outliers do not widen the range.
    std::vector<std::uint16_t> spread(10000);
    for (std::size_t i = 0; i < spread.size(); ++i)
        spread[i] = static_cast<std::uint16_t>(1000 + i % 1001);
    std::fill_n(spread.begin(), 5, 0xFFFF);  // hot pixels
    std::fill_n(spread.begin() + 5, 5, 0);   // dead ones
    // With a single value both ends would coincide, so the range becomes one that starts at 0: a
    // frame of 300 does not fit in 255 and gets 1023. For the two samples 7 and 9 the ranks round
    // outwards to the first and the last, and the range is 7 to 9.
    const RangeCase cases[] = {
        {"auto, 12-bit ramp", twelveBitRamp(), RangeChoice::Auto, {4, 4091}},
        {"auto, a few hot and dead pixels", gray16Of(spread), RangeChoice::Auto, {1000, 2000}},
        {"auto, a black frame", gray16Of({0, 0, 0}), RangeChoice::Auto, {0, 255}},
        {"auto, a frame of 300", gray16Of({300, 300}), RangeChoice::Auto, {0, 1023}},
        {"auto, a saturated 12-bit frame", gray16Of({4095}), RangeChoice::Auto, {0, 4095}},
        {"auto, a saturated 16-bit frame", gray16Of({65535}), RangeChoice::Auto, {0, 65535}},
        {"auto, two values", gray16Of({7, 9}), RangeChoice::Auto, {7, 9}},
        {"auto, 8-bit", frameOf(GRAY8, 8, 4, 1, {10, 20, 30, 40}), RangeChoice::Auto, {10, 40}},
        {"full, 16-bit", twelveBitRamp(), RangeChoice::Full, {0, 65535}},
        {"full, 8-bit", frameOf(GRAY8, 8, 1, 1, {9}), RangeChoice::Full, {0, 255}},
        {"8 bits", twelveBitRamp(), RangeChoice::Bits8, {0, 255}},
        {"10 bits", twelveBitRamp(), RangeChoice::Bits10, {0, 1023}},
        {"12 bits", twelveBitRamp(), RangeChoice::Bits12, {0, 4095}},
        {"14 bits", twelveBitRamp(), RangeChoice::Bits14, {0, 16383}},
    };
    for (const RangeCase& c : cases) {
        const SampleRange got = lxview::rangeFor(c.choice, countsOf(c.frame));
        EXPECT_EQ(got.low, c.range.low) << c.name;
        EXPECT_EQ(got.high, c.range.high) << c.name;
    }
}

// Colour frames: one range for the three channels together, so that the colours keep their
// balance.
TEST(DisplayRange, AutoTakesEveryChannelOfAColourFrame) {
    // Each channel holds one value throughout, so a range taken from a single channel would not
    // run from 100 to 4000. Of the 3000 samples together, the low rank falls among the 100s and
    // the high rank among the 4000s.
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 1000; ++i) {
        for (std::uint16_t v : {std::uint16_t(100), std::uint16_t(2000), std::uint16_t(4000)}) {
            bytes.push_back(static_cast<unsigned char>(v & 0xFF));
            bytes.push_back(static_cast<unsigned char>(v >> 8));
        }
    }
    const SampleRange got =
        lxview::rangeFor(RangeChoice::Auto, countsOf(frameOf(RGB48, 48, 1000, 1, bytes)));
    EXPECT_EQ(got.low, 100u);
    EXPECT_EQ(got.high, 4000u);
}

// The level is (value - low) * 255 / (high - low), rounded to the nearest and held within 0 to
// 255. From 100 to 355 one step of value is one level. From 0 to 4095, 8 gives 0.498 and becomes
// 0, 9 gives 0.56 and becomes 1, and 2048 gives 127.5 and becomes 128.
TEST(DisplayRange, ScreenLevelsAreEvenBetweenTheEnds) {
    struct Case {
        const char* name;
        std::uint32_t value;
        SampleRange range;
        int level;
    } cases[] = {
        {"low end", 100, {100, 355}, 0},
        {"below", 3, {100, 355}, 0},
        {"high end", 355, {100, 355}, 255},
        {"above", 60000, {100, 355}, 255},
        {"one step", 101, {100, 355}, 1},
        {"middle of 12 bits", 2048, {0, 4095}, 128},
        {"rounded", 8, {0, 4095}, 0},
        {"rounded up", 9, {0, 4095}, 1},
        {"full 16-bit", 257 * 77, {0, 65535}, 77},
    };
    for (const Case& c : cases) EXPECT_EQ(lxview::screenLevel(c.value, c.range), c.level) << c.name;
}

// The bins spread over the range and nothing else; what lies outside is counted apart.
TEST(DisplayRange, HistogramBinsCoverTheRange) {
    const lxview::SampleCounts ramp = countsOf(twelveBitRamp());
    // Over 0 to 4095, 4096 values share 256 bins, 16 in each. Over 1000 to 1009 there are just ten
    // values, so there are ten bins; 1000 samples lie below and 4096 - 1010 = 3086 above. From 4
    // to 4091, 4088 values do not divide evenly by 256, so a bin holds 15 or 16.
    struct Case {
        const char* name;
        SampleRange range;
        std::size_t bins;
        std::uint32_t fewest, most;  // samples in a bin (unchecked when most is 0)
        std::uint64_t below;
        std::uint64_t above;
    } cases[] = {
        {"12 bits", {0, 4095}, 256, 16, 16, 0, 0},
        {"10 bits", {0, 1023}, 256, 4, 4, 0, 3072},
        {"8 bits", {0, 255}, 256, 1, 1, 0, 3840},
        {"full", {0, 65535}, 256, 0, 0, 0, 0},  // all in bins 0 .. 15, below
        {"narrower than 256 values", {1000, 1009}, 10, 1, 1, 1000, 3086},
        {"auto of the ramp", {4, 4091}, 256, 15, 16, 4, 4},  // 4088 values in 256 bins
    };
    for (const Case& c : cases) {
        const lxview::Histogram h = lxview::histogramOver(ramp, c.range);
        ASSERT_EQ(h.channels, 1) << c.name;
        // The bin count must match before the loop below indexes up to c.bins, or it would read
        // past the end; hence ASSERT and not EXPECT.
        ASSERT_EQ(h.bins[0].size(), c.bins) << c.name;
        EXPECT_EQ(h.below, c.below) << c.name;
        EXPECT_EQ(h.above, c.above) << c.name;
        std::uint64_t inBins = 0;
        for (std::size_t i = 0; i < c.bins; ++i) {
            inBins += h.bins[0][i];
            if (c.most != 0) {
                EXPECT_GE(h.bins[0][i], c.fewest) << c.name << ", bin " << i;
                EXPECT_LE(h.bins[0][i], c.most) << c.name << ", bin " << i;
            }
        }
        // Every sample is in a bin, below or above, exactly once; this catches one that is dropped
        // or counted twice at an edge of the range.
        EXPECT_EQ(inBins + h.below + h.above, 4096u) << c.name;
    }
    const lxview::Histogram full = lxview::histogramOver(ramp, {0, 65535});
    // Over the full 16 bits a bin spans 65536 / 256 = 256 values, so the ramp fills the first
    // sixteen bins with 256 samples each and leaves the rest empty.
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(full.bins[0][i], i < 16 ? 256u : 0u) << "full, bin " << i;
}

// The mapping is passed by reference because it keeps the choice and the histogram of the frame
// last shown, which the tests read afterwards.
QImage shown(lxview::DisplayMapping& mapping, const FrameCopy& frame,
             std::optional<RangeChoice> choice) {
    QString error;
    const QImage image = mapping.show(frame, choice, &error);
    // EXPECT and not ASSERT, since ASSERT macros return without a value and do not compile in a
    // function that returns an image. After a failure the null image still goes back to the
    // caller.
    EXPECT_FALSE(image.isNull()) << error.toStdString();
    return image;
}

// A 12-bit frame on screen goes from black to white by default; the frame keeps its values.
TEST(DisplayMapping, ShowsTwelveBitsWithTheirFullContrast) {
    lxview::DisplayMapping mapping;
    const FrameCopy frame = twelveBitRamp();
    // A copy of the bytes from before the call, to prove at the end that the mapping did not write
    // into the frame.
    const std::vector<unsigned char> before = frame.bytes;
    const QImage image = shown(mapping, frame, std::nullopt);
    // With no choice given, the mapping picks one from the frame and reports it here: Auto for
    // these 16-bit samples, Full for the 8-bit frame of a later test.
    EXPECT_EQ(mapping.choice(), RangeChoice::Auto);
    // The reads through constScanLine below take one byte as one pixel, which holds only for this
    // image format.
    ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qRed(image.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(image.pixel(4095, 0)), 255);
    // Column 2048 holds the value 2048, so the pixel must agree with screenLevel over the
    // automatic range.
    EXPECT_EQ(image.constScanLine(0)[2048], lxview::screenLevel(2048, {4, 4091}));
    EXPECT_EQ(mapping.histogram().range, (SampleRange{4, 4091}));
    EXPECT_EQ(frame.bytes, before);

    // The same frame over the full 16 bits is the old, nearly black picture.
    const QImage dark = shown(mapping, frame, RangeChoice::Full);
    // 4095 * 255 / 65535 is 15.9, rounded to 16: the brightest value of the ramp reaches only
    // level 16 of 255.
    EXPECT_EQ(dark.constScanLine(0)[4095], 16);
    EXPECT_EQ(mapping.histogram().range, (SampleRange{0, 65535}));
}

TEST(DisplayMapping, ColourFramesKeepChannelOrderThroughTheRange) {
    lxview::DisplayMapping mapping;
    // RGB48, two pixels: (0, 2048, 4095) and (4095, 0, 0); BGR24 one pixel.
    const FrameCopy rgb48 =
        frameOf(RGB48, 48, 2, 1, {0, 0, 0x00, 0x08, 0xFF, 0x0F, 0xFF, 0x0F, 0, 0, 0, 0});
    // Over 0 to 4095 the sample 2048 becomes 128 and 4095 becomes 255. The second pixel is pure
    // red, so swapped channels would show.
    const QImage image = shown(mapping, rgb48, RangeChoice::Bits12);
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 128, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 0, 0));
    // The bytes are blue 10, green 20 and red 30, and the range found is 10 to 30. Red becomes
    // 255, green 10 * 255 / 20 = 127.5 and so 128, blue 0. The same mapping object has just shown
    // an RGB48 frame, so a change of format is tested as well.
    const QImage bgr = shown(mapping, frameOf(BGR24, 24, 1, 1, {10, 20, 30}), RangeChoice::Auto);
    EXPECT_EQ(bgr.pixel(0, 0), qRgb(255, 128, 0));
}

// 8-bit frames are shown with the camera's own levels unless another range is chosen.
TEST(DisplayMapping, EightBitFramesKeepTheirLevelsByDefault) {
    lxview::DisplayMapping mapping;
    const FrameCopy frame = frameOf(GRAY8, 8, 4, 1, {10, 20, 30, 40});
    const QImage same = shown(mapping, frame, std::nullopt);
    EXPECT_EQ(mapping.choice(), RangeChoice::Full);
    // Over the full range of 0 to 255 the level equals the sample, so the picture is unchanged.
    EXPECT_EQ(qRed(same.pixel(0, 0)), 10);
    EXPECT_EQ(qRed(same.pixel(3, 0)), 40);
    const QImage stretched = shown(mapping, frame, RangeChoice::Auto);
    EXPECT_EQ(qRed(stretched.pixel(0, 0)), 0);
    // The range is now 10 to 40, and 20 becomes (20 - 10) * 255 / 30 = 85.
    EXPECT_EQ(qRed(stretched.pixel(1, 0)), 85);
    EXPECT_EQ(qRed(stretched.pixel(3, 0)), 255);
    // A range that moves between frames gets a table of its own.
    const QImage other = shown(mapping, frameOf(GRAY8, 8, 2, 1, {20, 40}), RangeChoice::Auto);
    // The sample 20 was level 85 in the frame before. Here the range starts at 20, so it must be
    // 0; a table left over from the earlier range would give 85 again.
    EXPECT_EQ(qRed(other.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(other.pixel(1, 0)), 255);
}

TEST(DisplayMapping, AFrameThatDoesNotHoldItsFormatIsNotShown) {
    lxview::DisplayMapping mapping;
    QString error;
    // The 4 x 4 frame needs 32 bytes and has 2. The failure comes back as a null image with a
    // reason in error, so callers have to test the image before they use it.
    EXPECT_TRUE(mapping.show(frameOf(GRAY16, 16, 4, 4, {1, 2}), std::nullopt, &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("bytes"))) << error.toStdString();
    EXPECT_EQ(mapping.histogram().channels, 0);
}

// Shares in order of value, at the ranks rounded outwards; a share beyond the ends is the end.
TEST(DisplayRange, PercentilesOfTheSamples) {
    // A share p stands at rank p * 4095, rounded down for the low end and up for the high end. The
    // median is rank 2047.5 and gives 2047 to 2048; the quartiles, at 1023.75 and 3071.25, give
    // 1023 to 3072. In this ramp the rank is also the value.
    const lxview::SampleCounts ramp = countsOf(twelveBitRamp());  // 0 .. 4095, each once
    struct Case {
        const char* name;
        double low, high;
        SampleRange range;
    } cases[] = {
        {"the ends", 0, 1, {0, 4095}},
        {"the median", 0.5, 0.5, {2047, 2048}},
        {"quartiles", 0.25, 0.75, {1023, 3072}},
        {"beyond the ends", -1, 2, {0, 4095}},
    };
    for (const Case& c : cases) {
        const SampleRange got = lxview::percentileRange(ramp, c.low, c.high);
        EXPECT_EQ(got.low, c.range.low) << c.name;
        EXPECT_EQ(got.high, c.range.high) << c.name;
    }
    // Nothing counted: no samples to take a range from.
    const lxview::SampleCounts none;
    // Without samples the range falls back to 0 to 255, so a caller still gets one that is not of
    // zero width.
    EXPECT_EQ(lxview::percentileRange(none, 0.1, 0.9), (SampleRange{0, 255}));
    EXPECT_EQ(lxview::histogramOver(none, {0, 255}).channels, 0);
}

TEST(HistogramView, ClippedShareText) {
    // A share of 0.05% keeps two decimals, as one decimal could not show it exactly; the larger
    // shares here have one. A total of 0 gives an empty text, whatever the clipped count says, and
    // so avoids a division by zero.
    struct Case {
        const char* name;
        std::uint64_t clipped, total;
        QString text;
    } cases[] = {
        {"nothing clipped", 0, 1000, QString()},
        {"no samples", 1, 0, QString()},
        {"one sample of two thousand", 1, 2000, QStringLiteral("0.05% above")},
        {"a thousandth", 1, 1000, QStringLiteral("0.1% above")},
        {"three tenths", 300, 1000, QStringLiteral("30.0% above")},
        {"all", 7, 7, QStringLiteral("100.0% above")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lxview::clippedShareText(c.clipped, c.total, "above"), c.text) << c.name;
}

// A grey histogram is drawn grey, a colour one in its channels' colours.
TEST(HistogramView, PaintsGreyForOneChannelAndColoursForThree) {
    // Every level once in every channel: the bins fill the view, the colours overlaid.
    std::vector<unsigned char> grey, colour;
    for (int v = 0; v < 256; ++v) {
        grey.push_back(static_cast<unsigned char>(v));
        // The cast wraps round at 256, so each channel still holds every level once, only shifted
        // by 85: for v = 200 the three bytes are 200, 29 and 114.
        for (int c = 0; c < 3; ++c) colour.push_back(static_cast<unsigned char>(v + 85 * c));
    }
    struct Case {
        const char* name;
        FrameCopy frame;
        bool coloured;
    } cases[] = {
        {"grey", frameOf(GRAY8, 8, 256, 1, grey), false},
        {"colour", frameOf(RGB24, 24, 256, 1, colour), true},
    };
    for (const Case& c : cases) {
        // A new view for each case, so that nothing of the grey histogram remains in the colour
        // one. It is never shown: grab() paints it into a pixmap.
        lxview::HistogramView view;
        view.resize(256, 120);
        view.setHistogram(lxview::histogramOf(c.frame));
        const QImage image = view.grab().toImage();
        int colouredPixels = 0, lightPixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                // The brightest of the three components decides, so a pure red or blue bin counts
                // as light although its average is low.
                if (std::max({p.red(), p.green(), p.blue()}) < 100)
                    continue;  // the background
                ++lightPixels;
                // A grey pixel has three nearly equal components; a difference of more than 40
                // between the largest and the smallest counts as colour and leaves room for slight
                // tints.
                if (std::max({p.red(), p.green(), p.blue()}) -
                        std::min({p.red(), p.green(), p.blue()}) >
                    40)
                    ++colouredPixels;
            }
        }
        // 256 * 40 is a third of the 256 x 120 view. An empty view would otherwise pass the grey
        // case below, with 0 coloured pixels out of 0.
        EXPECT_GT(lightPixels, 256 * 40) << c.name << ": no bins drawn";
        // One comparison serves both cases: more than half of the light pixels must be coloured
        // for three channels, and must not be for one.
        EXPECT_EQ(colouredPixels > lightPixels / 2, c.coloured) << c.name;
    }
}

// One command line and its outcome. The check runs only when no error is expected; after a refusal
// the options are not looked at.
struct OptionsCase {
    const char* name;
    QStringList args;
    QString error;  // a part of it; empty: accepted
    std::function<void(const lxview::ViewerOptions&)> check = {};
};

TEST(ViewerOptions, EachOptionIsReadOrRefusedByName) {
    using lxview::ViewerOptions;
    // Seconds become milliseconds in an int. 24 days, 2073600 s, are the limit itself: one
    // millisecond more is refused although 2073600001 would still fit. A tenth of a millisecond is
    // accepted and becomes 0, while a plain 0 is refused. A bad family must stay an error when a
    // good option follows it, and after -- even --start is a plain argument.
    const OptionsCase cases[] = {
        {"no options",
         {},
         {},
         [](const ViewerOptions& o) {
             EXPECT_EQ(o.family, 140);
             EXPECT_FALSE(o.quitAfterMs);
             EXPECT_EQ(o.mode, lxview::TriggerMode::FreeRun);
             EXPECT_FALSE(o.exposure);
             EXPECT_FALSE(o.start);
         }},
        {"quit after a second and a half",
         {"--quit-after", "1.5"},
         {},
         [](const ViewerOptions& o) { EXPECT_EQ(o.quitAfterMs, 1500); }},
        {"quit after, inline",
         {"--quit-after=2"},
         {},
         [](const ViewerOptions& o) { EXPECT_EQ(o.quitAfterMs, 2000); }},
        {"quit after 24 days",
         {"--quit-after", "2073600"},
         {},
         [](const ViewerOptions& o) { EXPECT_EQ(o.quitAfterMs, 2073600000); }},
        {"quit after a tenth of a millisecond",
         {"--quit-after", "0.0001"},
         {},
         [](const ViewerOptions& o) { EXPECT_EQ(o.quitAfterMs, 0); }},
        {"family, camera, mode, start",
         {"--family", "7", "--camera", "2", "--mode", "hardware", "--start"},
         {},
         [](const ViewerOptions& o) {
             EXPECT_EQ(o.family, 7);
             EXPECT_EQ(o.camera, QStringLiteral("2"));
             EXPECT_EQ(o.mode, lxview::TriggerMode::Hardware);
             EXPECT_TRUE(o.start);
         }},
        {"free as free-run",
         {"--mode", "free"},
         {},
         [](const ViewerOptions& o) { EXPECT_EQ(o.mode, lxview::TriggerMode::FreeRun); }},
        {"properties at their bounds",
         {"--exposure", "2147483647", "--gain", "-2147483648"},
         {},
         [](const ViewerOptions& o) {
             EXPECT_EQ(o.exposure, 2147483647);
             // Written as a subtraction because -2147483648 is a minus applied to 2147483648,
             // which does not fit in an int.
             EXPECT_EQ(o.gain, -2147483647 - 1);
         }},
        {"help", {"--help"}, {}, [](const ViewerOptions& o) { EXPECT_TRUE(o.help); }},
        {"family not a number, quit-after fine",
         {"--family", "abc", "--quit-after", "1"},
         "--family: 'abc'"},
        {"family 0", {"--family", "0"}, "--family: '0'"},
        {"family beyond an int", {"--family", "2147483648"}, "--family: '2147483648'"},
        {"quit-after nan", {"--quit-after", "nan"}, "--quit-after: 'nan'"},
        {"quit-after infinite", {"--quit-after", "inf"}, "--quit-after: 'inf'"},
        {"quit-after beyond an int of milliseconds",
         {"--quit-after", "1e9"},
         "--quit-after: '1e9'"},
        {"quit-after just beyond 24 days",
         {"--quit-after", "2073600.001"},
         "--quit-after: '2073600.001'"},
        {"quit-after 0", {"--quit-after", "0"}, "--quit-after: '0'"},
        {"quit-after negative", {"--quit-after", "-1"}, "--quit-after: '-1'"},
        {"quit-after words", {"--quit-after", "soon"}, "--quit-after: 'soon'"},
        {"unknown option", {"--bogus"}, "Unknown option 'bogus'"},
        {"an extra argument", {"--start", "camera1"}, "unexpected argument 'camera1'"},
        {"an argument after --", {"--", "--start"}, "unexpected argument '--start'"},
        {"mode", {"--mode", "sideways"}, "--mode: 'sideways'"},
        {"exposure words", {"--exposure", "x"}, "--exposure: 'x'"},
        {"exposure beyond an int", {"--exposure", "2147483648"}, "--exposure: '2147483648'"},
        {"gain with a fraction", {"--gain", "1.5"}, "--gain: '1.5'"},
        {"a value missing", {"--family"}, "Missing value after '--family'"},
        {"module and plugins", {"--module", "a.so", "--plugins", "dir"}, "--module and --plugins"},
        {"empty module", {"--module="}, "--module wants"},
        {"empty camera", {"--camera", ""}, "--camera wants"},
    };
    for (const OptionsCase& c : cases) {
        // The first string stands in the place of the program's name, and the arguments under test
        // follow it.
        const lxview::ParsedViewerOptions parsed =
            lxview::parseViewerOptions(QStringList{QStringLiteral("lxcam-view")} + c.args);
        if (c.error.isEmpty()) {
            EXPECT_EQ(parsed.error, QString()) << c.name;
            // Calling an empty std::function throws, so a case without a check ends with the
            // comparison of the error text.
            if (c.check)
                c.check(parsed.options);
        } else {
            // Only a part of the message is compared, so its other words may change while the
            // option and the refused value must stay in it.
            EXPECT_TRUE(parsed.error.contains(c.error))
                << c.name << ": " << parsed.error.toStdString();
        }
    }
}

// The options that pick the module read the same in both tools, and are refused in the same
// words.
TEST(ModuleOptions, BothToolsReadThemAlike) {
    // The expected message is compared as a whole here, unlike in the test above: a change of
    // wording in one tool alone must fail.
    struct Case {
        const char* name;
        QStringList args;
        const char* error;        // the whole message; empty: accepted
        std::int32_t family = 0;  // when accepted
    };
    const Case cases[] = {
        {"default family", {}, "", 140},
        {"family", {"--family", "7"}, "", 7},
        {"family inline", {"--family=2147483647"}, "", 2147483647},
        {"family zero",
         {"--family", "0"},
         "--family: '0' is not a camera-family code from 1 to 2147483647, such as 140",
         0},
        {"family beyond 32 bits",
         {"--family=2147483648"},
         "--family: '2147483648' is not a camera-family code from 1 to 2147483647, such as 140",
         0},
        {"family empty",
         {"--family="},
         "--family: '' is not a camera-family code from 1 to 2147483647, such as 140",
         0},
        {"empty module", {"--module="}, "--module wants a file path", 0},
        {"empty plugins", {"--plugins", ""}, "--plugins wants a folder", 0},
        {"module and plugins",
         {"--module", "a.so", "--plugins", "dir"},
         "--module and --plugins exclude each other",
         0},
    };
    for (const Case& c : cases) {
        // This parser is given a command word, list, where the viewer's gets a program name; the
        // module options after it are the same for both.
        const lxcam::ParsedArguments tool =
            lxcam::parseArguments(QStringList{QStringLiteral("list")} + c.args);
        const lxview::ParsedViewerOptions viewer =
            lxview::parseViewerOptions(QStringList{QStringLiteral("lxcam-view")} + c.args);
        EXPECT_EQ(tool.error.toStdString(), c.error) << c.name;
        EXPECT_EQ(viewer.error.toStdString(), c.error) << c.name;
        // The family is compared only when the line was accepted; for the refused ones the 0 in
        // the table is just a filler.
        if (*c.error == '\0') {
            EXPECT_EQ(tool.options.family, c.family) << c.name;
            EXPECT_EQ(viewer.options.family, c.family) << c.name;
        }
    }
}

// Wheel zoom keeps the frame pixel under the cursor where it was, and dragging at a zoom
// moves the picture with the mouse; catches sign and scale slips in the view's geometry.
TEST(ImageView, ZoomsAboutTheCursorAndPansByDragging) {
    lxview::ImageView view;
    view.resize(400, 300);
    QImage image(100, 80, QImage::Format_Grayscale8);
    // A QImage made from a size alone has uninitialised pixels, so it is filled before use.
    image.fill(128);
    view.setImage(image);
    view.show();
    EXPECT_TRUE(view.fitting());
    // Fitting takes the smaller of 400 / 100 = 4 and 300 / 80 = 3.75, so that the whole frame is
    // visible.
    EXPECT_DOUBLE_EQ(view.zoom(), 300.0 / 80.0);

    const QPoint cursor(120, 100);
    const QPoint before = view.framePixelAt(cursor);
    // The point must lie on the frame. If it did not, the comparison after the zoom could pass
    // with (-1, -1) on both sides.
    ASSERT_NE(before, QPoint(-1, -1));
    // An angle of 120 is one notch of an ordinary wheel, and the view answers it with a factor of
    // 1.25.
    QWheelEvent wheel(QPointF(cursor), view.mapToGlobal(cursor), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_FALSE(view.fitting());
    EXPECT_NEAR(view.zoom(), 300.0 / 80.0 * 1.25, 1e-9);
    EXPECT_EQ(view.framePixelAt(cursor), before);

    // Drops the offset left by zooming about the cursor, so that the next zoom starts from a
    // centred frame.
    view.fit();
    view.setZoom(2.0);  // the frame 200 x 160, centred: pixel (50, 40) at the centre
    // At zoom 2 the centred frame starts at (100, 70) in the view, and (200 - 100) / 2 = 50 and
    // (150 - 70) / 2 = 40.
    EXPECT_EQ(view.framePixelAt(QPoint(200, 150)), QPoint(50, 40));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    // Made by hand so that the event says the left button is held; a move without a held button
    // would not be a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(220, 160), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(220, 160));
    // The mouse went 20 to the right and 10 down, and the pixel that was under it at the press is
    // still under it. With a wrong sign or a scaled offset it would be another one.
    EXPECT_EQ(view.framePixelAt(QPoint(220, 160)), QPoint(50, 40));
    EXPECT_EQ(view.framePixelAt(QPoint(0, 0)), QPoint(-1, -1)) << "outside the frame";
}

// Each camera property has its own field: a value shown lands in that field, and an edit of
// the field is sent for that property.
TEST(ControlsPanel, EachPropertyHasItsOwnField) {
    lxview::ControlsPanel panel;
    struct Row {
        CameraPropertyId id;
        const char* field;
        std::int32_t value;
    };
    const Row rows[] = {{PropExposureTime, "exposure", 1111},
                        {PropGain, "gain", 22},
                        {PropBalanceRatioRed, "balanceRed", 3333},
                        {PropBalanceRatioGreen, "balanceGreen", 4444},
                        {PropBalanceRatioBlue, "balanceBlue", 5555}};
    for (const Row& row : rows) panel.setField(row.id, row.value);
    std::vector<std::pair<CameraPropertyId, std::int32_t>> edited;
    QObject::connect(
        &panel, &lxview::ControlsPanel::propertyEdited,
        [&](CameraPropertyId id, std::int32_t value) { edited.emplace_back(id, value); });
    for (const Row& row : rows) {
        auto* field = panel.findChild<QSpinBox*>(QLatin1String(row.field));
        ASSERT_NE(field, nullptr) << row.field;
        EXPECT_EQ(field->value(), row.value) << row.field;
        edited.clear();
        emit field->editingFinished();
        ASSERT_EQ(edited.size(), 1u) << row.field;
        EXPECT_EQ(edited[0].first, row.id) << row.field;
        EXPECT_EQ(edited[0].second, row.value) << row.field;
    }
}

TEST(CountersPanel, ShowsTheFramesAndTheirRate) {
    lxview::CountersPanel panel;
    lxview::ViewerCounters counters;
    counters.received = 42;
    counters.displayed = 40;
    panel.showCounters(counters, 12.34);
    auto text = [&](const char* name) {
        auto* label = panel.findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(text("framesReceived"), QStringLiteral("42"));
    EXPECT_EQ(text("framesPerSecond"), QStringLiteral("12.3"));
    EXPECT_EQ(text("framesDisplayed"), QStringLiteral("40"));
    // Two to a row, each figure beside its name: no text lies over another.
    panel.show();
    QApplication::processEvents();
    const QList<QLabel*> labels = panel.findChildren<QLabel*>();
    for (const QLabel* a : labels) {
        for (const QLabel* b : labels) {
            EXPECT_TRUE(a == b || !a->geometry().intersects(b->geometry()))
                << a->text().toStdString() << " over " << b->text().toStdString();
        }
    }
}

// The keys the README names: Space fires a trigger, F fits, 1 shows 1:1, Ctrl+S saves.
TEST(CameraBar, ItsActionsHaveTheirKeys) {
    lxview::CameraBar bar;
    const std::pair<const char*, QKeySequence> keys[] = {{"Trigger", QKeySequence(Qt::Key_Space)},
                                                         {"Fit", QKeySequence(Qt::Key_F)},
                                                         {"1:1", QKeySequence(Qt::Key_1)},
                                                         {"Save", QKeySequence::Save}};
    for (const auto& [name, key] : keys) {
        const QList<QAction*> actions = bar.actions();
        const auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* a) {
            return a->text() == QLatin1String(name);
        });
        ASSERT_NE(found, actions.end()) << name;
        EXPECT_EQ((*found)->shortcut(), key) << name;
    }
}

}  // namespace
