// lxcamsrc in real pipelines, on simulated cameras of the stand-in: the frames of each layout
// whole and in order, the trigger modes, refusals on the bus, gaps, and the camera let go.
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <string>
#include <thread>

#include "FrameCheck.h"
#include "GstPipeline.h"
#include "tests/support/SimControl.h"

namespace {

using lxtest::kHeight;
using lxtest::kWidth;
using lxtest::Layout;
using lxtest::Pulled;
using lxtest::TestPipeline;
using namespace std::chrono_literals;

const Layout kLayouts[] = {
    {"Mono8", MV_PIXEL_MONO8, "GRAY8", 1, 0},
    {"Mono12", MV_PIXEL_MONO12, "GRAY16_LE", 2, 0},
    {"RGB8", MV_PIXEL_RGB8_PACKED, "RGB", 3, 0},
    {"BGRA8", MV_PIXEL_BGRA8_PACKED, "BGRx", 4, 2},
};

void oneCamera(std::uint32_t pixelType, double frameRate = 200) {
    lxtest::setDevices({lxtest::simDevice("GstCam", "GST-0001", MVSIM_TRANSPORT_GIGE, kWidth,
                                          kHeight, pixelType, frameRate)});
}

class LayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(LayoutTest, BuffersOfTheAnnouncedCapsCarryTheFramesInOrderAndWhole) {
    const Layout& layout = GetParam();
    oneCamera(layout.pixelType);
    TestPipeline pipeline("lxcamsrc num-buffers=6 ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.valid()) << pipeline.parseError();
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    std::uint32_t last = 0;
    GstClockTime lastPts = 0;
    for (int i = 0; i < 6; ++i) {
        GstSample* sample = pipeline.pull();
        ASSERT_NE(sample, nullptr) << "buffer " << i;
        GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        EXPECT_STREQ(gst_structure_get_string(caps, "format"), layout.format);
        gint width = 0, height = 0, num = -1, den = -1;
        gst_structure_get_int(caps, "width", &width);
        gst_structure_get_int(caps, "height", &height);
        gst_structure_get_fraction(caps, "framerate", &num, &den);
        EXPECT_EQ(width, static_cast<gint>(kWidth));
        EXPECT_EQ(height, static_cast<gint>(kHeight));
        EXPECT_EQ(num, 0);
        EXPECT_EQ(den, 1);
        const Pulled pulled = lxtest::inspect(sample, layout);
        gst_sample_unref(sample);
        EXPECT_TRUE(pulled.whole) << "buffer " << i;
        EXPECT_GT(pulled.stamp, last) << "buffer " << i;
        EXPECT_EQ(pulled.offset, pulled.stamp);
        EXPECT_LE(pulled.maxSample, 4095);
        // Stamped with the running time at its arrival: later frames, later times.
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(pulled.pts)) << "buffer " << i;
        if (i > 0) {
            EXPECT_GT(pulled.pts, lastPts) << "buffer " << i;
        }
        lastPts = pulled.pts;
        last = pulled.stamp;
    }
    GstMessage* end = pipeline.pop(GST_MESSAGE_EOS, 20s);
    EXPECT_NE(end, nullptr);
    if (end)
        gst_message_unref(end);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& row) { return std::string(row.param.name); });

struct ModeRow {
    const char* name;
    const char* properties;
};

void PrintTo(const ModeRow& row, std::ostream* out) {
    *out << row.name;
}

class ModeTest : public ::testing::TestWithParam<ModeRow> {};

TEST_P(ModeTest, TriggeredFramesComeThroughTheProperties) {
    oneCamera(MV_PIXEL_MONO8, 0);
    TestPipeline pipeline(std::string("lxcamsrc num-buffers=4 ") + GetParam().properties +
                          " ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.valid()) << pipeline.parseError();
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    for (int i = 0; i < 4; ++i) {
        GstSample* sample = pipeline.pull();
        ASSERT_NE(sample, nullptr) << "buffer " << i;
        gst_sample_unref(sample);
    }
    GstMessage* end = pipeline.pop(GST_MESSAGE_EOS, 20s);
    EXPECT_NE(end, nullptr);
    if (end)
        gst_message_unref(end);
}

const ModeRow kModes[] = {
    {"SoftwareAtARate", "mode=software trigger-rate=100"},
    {"SoftwareEachAnswered", "mode=software"},
    {"HardwarePulsedLine", "mode=hardware line-rate=100"},
};

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::ValuesIn(kModes),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
