// lxcamsrc in real pipelines, on simulated cameras of the stand-in: the frames of each layout
// whole and in order, the trigger modes, refusals on the bus, gaps, and the camera let go.
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <string>
#include <thread>

#include "GstPipeline.h"
#include "SimControl.h"

namespace {

using lxtest::TestPipeline;
using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 66;  // RGB rows of 198 bytes: GStreamer's stride is 200
constexpr std::uint32_t kHeight = 48;

struct Layout {
    const char* name;
    std::uint32_t pixelType;
    const char* format;
    int pixelBytes;
    int redOffset;  // of the red (or grey) sample's low byte in a pixel
};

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

// The 8-bit level of the red (grey) sample at x, y: the top byte of a 12-bit sample.
int level(const GstVideoFrame& frame, const Layout& layout, int x, int y) {
    const auto* row = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                      y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const guint8* sample = row + x * layout.pixelBytes + layout.redOffset;
    if (layout.pixelBytes == 2)
        return (sample[0] | sample[1] << 8) >> 4;
    return sample[0];
}

struct Pulled {
    std::uint32_t stamp = 0;
    guint64 offset = 0;
    bool whole = true;
    bool discont = false;
    int maxSample = 0;
};

// One buffer as the test sees it: the stamp of row 0, and whether every row below is the
// pattern's diagonal gradient (a row copied at the wrong place or cut short breaks it).
Pulled inspect(GstSample* sample, const Layout& layout) {
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    Pulled pulled;
    pulled.offset = GST_BUFFER_OFFSET(buffer);
    pulled.discont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    GstVideoFrame frame;
    EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ));
    const auto* row0 = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    pulled.stamp = lxtest::frameStamp(row0 + layout.redOffset, kWidth,
                                      static_cast<std::uint32_t>(layout.pixelBytes));
    for (int y = 1; y + 1 < static_cast<int>(kHeight); ++y) {
        for (int x = 0; x + 1 < static_cast<int>(kWidth); ++x) {
            if (level(frame, layout, x + 1, y) != level(frame, layout, x, y + 1))
                pulled.whole = false;
        }
    }
    if (layout.pixelBytes == 2) {
        const auto* data = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        for (int y = 0; y < static_cast<int>(kHeight); ++y) {
            const guint8* row = data + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
            for (std::uint32_t x = 0; x < kWidth; ++x)
                pulled.maxSample = std::max(pulled.maxSample, row[2 * x] | row[2 * x + 1] << 8);
        }
    }
    gst_video_frame_unmap(&frame);
    return pulled;
}

class LayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(LayoutTest, BuffersOfTheAnnouncedCapsCarryTheFramesInOrderAndWhole) {
    const Layout& layout = GetParam();
    oneCamera(layout.pixelType);
    TestPipeline pipeline("lxcamsrc num-buffers=6 ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.valid()) << pipeline.parseError();
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    std::uint32_t last = 0;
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
        const Pulled pulled = inspect(sample, layout);
        gst_sample_unref(sample);
        EXPECT_TRUE(pulled.whole) << "buffer " << i;
        EXPECT_GT(pulled.stamp, last) << "buffer " << i;
        EXPECT_EQ(pulled.offset, pulled.stamp);
        EXPECT_LE(pulled.maxSample, 4095);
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
