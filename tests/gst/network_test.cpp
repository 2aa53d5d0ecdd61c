// lxcamsrc's frames over the network and back, on loopback inside a private network namespace
// (in_private_net.sh): raw RTP for RGB, GStreamer's own RTP payload for grey, which raw RTP
// cannot carry. Each frame arrives whole and numbered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FrameCheck.h"
#include "GstPipeline.h"
#include "tests/support/SimControl.h"

namespace {

using lxtest::Layout;
using lxtest::TestPipeline;
using namespace std::chrono_literals;

struct Route {
    const char* name;
    Layout layout;
    const char* payloader;
    const char* receiver;  // what takes the UDP packets back to frames
};

void PrintTo(const Route& row, std::ostream* out) {
    *out << row.name;
}

const Route kRoutes[] = {
    {"RawRtpRgb",
     {"RGB8", MV_PIXEL_RGB8_PACKED, "RGB", 3, 0},
     "rtpvrawpay",
     "udpsrc port=5004 caps=\"application/x-rtp, media=(string)video, clock-rate=(int)90000, "
     "encoding-name=(string)RAW, sampling=(string)RGB, depth=(string)8, width=(string)66, "
     "height=(string)48, colorimetry=(string)SMPTE240M, payload=(int)96\" ! rtpvrawdepay"},
    {"GstRtpGray",
     {"Mono8", MV_PIXEL_MONO8, "GRAY8", 1, 0},
     "rtpgstpay config-interval=1",
     "udpsrc port=5004 caps=\"application/x-rtp, media=(string)application, "
     "clock-rate=(int)90000, encoding-name=(string)X-GST, payload=(int)96\" ! rtpgstdepay"},
};

class NetworkTest : public ::testing::TestWithParam<Route> {};

TEST_P(NetworkTest, FramesArriveWholeAndNumbered) {
    ASSERT_STREQ(std::getenv("LXCAM_PRIVATE_NET"), "1") << "run inside in_private_net.sh";
    const Route& route = GetParam();
    lxtest::setDevices(
        {lxtest::simDevice("GstCam", "GST-0001", MVSIM_TRANSPORT_GIGE, lxtest::kWidth,
                           lxtest::kHeight, route.layout.pixelType, 30)});
    TestPipeline receiver(std::string(route.receiver) + " ! appsink name=sink sync=false");
    ASSERT_TRUE(receiver.valid()) << receiver.parseError();
    ASSERT_NE(receiver.play(), GST_STATE_CHANGE_FAILURE);
    TestPipeline sender(std::string("lxcamsrc ! ") + route.payloader +
                        " ! udpsink host=127.0.0.1 port=5004");
    ASSERT_TRUE(sender.valid()) << sender.parseError();
    ASSERT_NE(sender.play(), GST_STATE_CHANGE_FAILURE);
    std::uint32_t last = 0;
    for (int i = 0; i < 5; ++i) {
        GstSample* sample = receiver.pull();
        ASSERT_NE(sample, nullptr) << "frame " << i;
        GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        EXPECT_STREQ(gst_structure_get_string(caps, "format"), route.layout.format);
        const lxtest::Pulled pulled = lxtest::inspect(sample, route.layout);
        gst_sample_unref(sample);
        EXPECT_TRUE(pulled.whole) << "frame " << i;
        EXPECT_GT(pulled.stamp, last) << "frame " << i;
        last = pulled.stamp;
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, NetworkTest, ::testing::ValuesIn(kRoutes),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
