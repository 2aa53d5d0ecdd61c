// lxcamsrc on the GigE Vision camera emulator (with_fake_camera.sh): the emulator killed
// mid-stream ends the pipeline with an error in lxcam's words, soon.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "GstPipeline.h"

namespace {

using lxtest::TestPipeline;
using namespace std::chrono_literals;

// 2 s is the goal; sanitizer builds on a loaded machine get room, as lxcam's loss checks do.
std::chrono::milliseconds lossBound() {
    const char* bound = std::getenv("LXCAM_LOSS_BOUND_MS");
    return std::chrono::milliseconds(bound ? std::atoi(bound) : 4000);
}

// Before the camera is killed: a GenICam camera's line 0 is no simulated line to pulse.
TEST(GenicamLossTest, ALineRateForACameraWithoutASimulatedLineIsAnError) {
    TestPipeline pipeline("lxcamsrc mode=hardware line-rate=10 ! appsink name=sink");
    pipeline.play();
    GstMessage* error = pipeline.pop(GST_MESSAGE_ERROR, 30s);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(lxtest::messageIs(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS));
    EXPECT_NE(lxtest::messageText(error).find("is not a simulated camera"), std::string::npos)
        << lxtest::messageText(error);
    gst_message_unref(error);
}

TEST(GenicamLossTest, AKilledCameraIsAnErrorOnTheBusAtOnce) {
    const char* pid = std::getenv("LXCAM_FAKE_PID");
    ASSERT_NE(pid, nullptr) << "run inside with_fake_camera.sh";
    TestPipeline pipeline("lxcamsrc ! appsink name=sink sync=false max-buffers=2 drop=true");
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    for (int i = 0; i < 3; ++i) {
        GstSample* sample = pipeline.pull(30s);
        ASSERT_NE(sample, nullptr) << "frame " << i;
        gst_sample_unref(sample);
    }
    ASSERT_EQ(kill(std::atoi(pid), SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    GstMessage* error = pipeline.pop(GST_MESSAGE_ERROR, 30s);
    const auto waited = std::chrono::steady_clock::now() - killed;
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(lxtest::messageIs(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ));
    EXPECT_EQ(lxtest::messageText(error).rfind("camera lost after ", 0), 0u)
        << lxtest::messageText(error);
    gst_message_unref(error);
    EXPECT_LE(waited, lossBound());
}

}  // namespace
