// lxcamsrc's faults as a pipeline sees them: refusals on the bus in lxcam's words, gaps marked,
// the counts at the end, and a pipeline set to NULL mid-stream letting go of everything.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "GstPipeline.h"
#include "tests/support/SimControl.h"

namespace {

using lxtest::TestPipeline;
using namespace std::chrono_literals;

void oneCamera(std::uint32_t pixelType = MV_PIXEL_MONO8, double frameRate = 200) {
    lxtest::setDevices({lxtest::simDevice("GstCam", "GST-0001", MVSIM_TRANSPORT_GIGE, 64, 48,
                                          pixelType, frameRate)});
}

// The first error or warning on the bus, its text and whether it is domain / code.
struct Posted {
    std::string text;
    bool matches = false;
};

Posted await(TestPipeline& pipeline, GstMessageType type, GQuark domain, gint code) {
    Posted posted;
    GstMessage* message = pipeline.pop(type, 20s);
    if (!message)
        return posted;
    posted.text = lxtest::messageText(message);
    posted.matches = lxtest::messageIs(message, domain, code);
    gst_message_unref(message);
    return posted;
}

std::size_t threadCount() {
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

bool cameraOpen() {
    MvSimDeviceState state{};
    return MvSim_GetDeviceState("GST-0001", &state) == 0 && state.open;
}

// The source's count of dropped frames, from its stats property.
guint64 droppedCount(GstElement* src) {
    GstStructure* stats = nullptr;
    g_object_get(src, "stats", &stats, nullptr);
    guint64 count = 0;
    gst_structure_get_uint64(stats, "dropped", &count);
    gst_structure_free(stats);
    return count;
}

template <typename Condition>
bool within(std::chrono::seconds bound, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct ErrorRow {
    const char* name;
    std::uint32_t pixelType;
    const char* properties;
    const char* words;
    GQuark (*domain)();
    gint code;
};

void PrintTo(const ErrorRow& row, std::ostream* out) {
    *out << row.name;
}

const ErrorRow kErrors[] = {
    {"NoSuchCamera", MV_PIXEL_MONO8, "camera=7", "no camera with the key '7'",
     gst_resource_error_quark, GST_RESOURCE_ERROR_NOT_FOUND},
    {"NoSuchModule", MV_PIXEL_MONO8, "family=977", "lxCam_977.so", gst_resource_error_quark,
     GST_RESOURCE_ERROR_NOT_FOUND},
    {"Rgb48HasNoRawFormat", MV_PIXEL_RGB16_PACKED, "", "RGB48", gst_core_error_quark,
     GST_CORE_ERROR_NEGOTIATION},
    {"HardwareStartRefused", MV_PIXEL_MONO8, "mode=hardware", "refused to start in hardware mode",
     gst_resource_error_quark, GST_RESOURCE_ERROR_FAILED},
};

class ErrorTest : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(ErrorTest, EndsThePipelineWithAnErrorInLxcamsWords) {
    const ErrorRow& row = GetParam();
    oneCamera(row.pixelType);
    if (std::string(row.name) == "HardwareStartRefused")
        MvSim_ScriptResult("MV_CC_StartGrabbing", 1, static_cast<int>(MVSIM_E_SCRIPTED));
    TestPipeline pipeline(std::string("lxcamsrc ") + row.properties +
                          " ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.valid()) << pipeline.parseError();
    pipeline.play();
    const Posted error = await(pipeline, GST_MESSAGE_ERROR, row.domain(), row.code);
    EXPECT_NE(error.text.find(row.words), std::string::npos) << error.text;
    EXPECT_TRUE(error.matches) << error.text;
    MvSim_ClearScripts();
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorTest, ::testing::ValuesIn(kErrors),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FaultTest, AHeldCameraIsAnErrorNamingItsHolder) {
    oneCamera();
    TestPipeline holder("lxcamsrc ! fakesink");
    ASSERT_NE(holder.play(), GST_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(within(20s, cameraOpen));
    TestPipeline second("lxcamsrc ! appsink name=sink");
    second.play();
    const Posted error =
        await(second, GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY);
    EXPECT_TRUE(error.matches) << error.text;
    EXPECT_NE(error.text.find("the camera GstCam GST-0001 refused to open: the camera is "),
              std::string::npos)
        << error.text;
}

TEST(FaultTest, ARefusedExposureIsAWarningAndTheStreamGoesOn) {
    oneCamera();
    TestPipeline pipeline("lxcamsrc exposure=5 num-buffers=3 ! appsink name=sink sync=false");
    pipeline.play();
    const Posted warning =
        await(pipeline, GST_MESSAGE_WARNING, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS);
    EXPECT_EQ(warning.text, "the camera refused exposure 5");
    for (int i = 0; i < 3; ++i) {
        GstSample* sample = pipeline.pull();
        ASSERT_NE(sample, nullptr) << "buffer " << i;
        gst_sample_unref(sample);
    }
}

TEST(FaultTest, AValueRefusedWhilePlayingIsAWarning) {
    oneCamera();
    TestPipeline pipeline("lxcamsrc name=src ! appsink name=sink sync=false");
    pipeline.play();
    GstSample* first = pipeline.pull();
    ASSERT_NE(first, nullptr);
    gst_sample_unref(first);
    g_object_set(pipeline.element("src"), "gain", 99, nullptr);
    const Posted warning =
        await(pipeline, GST_MESSAGE_WARNING, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS);
    EXPECT_EQ(warning.text, "the camera refused gain 99");
    GstSample* after = pipeline.pull();
    EXPECT_NE(after, nullptr);
    if (after)
        gst_sample_unref(after);
}

// A queue of one and a sink that takes nothing for a while: the oldest frames go, counted, and
// the buffer after each gap says so; the counts reach the bus at the end.
TEST(FaultTest, DroppedFramesAreCountedAndTheBufferAfterAGapIsMarked) {
    oneCamera(MV_PIXEL_MONO8, 500);
    TestPipeline pipeline(
        "lxcamsrc name=src queue=1 num-buffers=12 ! appsink name=sink sync=false max-buffers=1");
    pipeline.play();
    GstElement* src = pipeline.element("src");
    const auto dropped = [src] { return droppedCount(src); };
    ASSERT_TRUE(within(20s, [&] { return dropped() >= 3; }));
    guint64 last = 0;
    int marked = 0;
    for (int i = 0; i < 12; ++i) {
        GstSample* sample = pipeline.pull();
        ASSERT_NE(sample, nullptr) << "buffer " << i;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        const guint64 offset = GST_BUFFER_OFFSET(buffer);
        const bool discont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        if (i > 0) {
            EXPECT_GT(offset, last);
            EXPECT_EQ(discont, offset != last + 1) << "buffer " << i << " frame " << offset;
            marked += discont;
        }
        last = offset;
        gst_sample_unref(sample);
    }
    EXPECT_GT(marked, 0);
    GstMessage* message = pipeline.pop(GST_MESSAGE_ELEMENT, 20s);
    ASSERT_NE(message, nullptr);
    const GstStructure* stats = gst_message_get_structure(message);
    EXPECT_TRUE(gst_structure_has_name(stats, "lxcamsrc-stats"));
    guint64 pushed = 0, count = 0;
    gst_structure_get_uint64(stats, "pushed", &pushed);
    gst_structure_get_uint64(stats, "dropped", &count);
    EXPECT_EQ(pushed, 12u);
    EXPECT_GE(count, 3u);
    gst_message_unref(message);
}

// Counts every GstBuffer made in this process from the moment it is installed (GStreamer's
// tracing hook for new mini objects, called on the thread that makes one).
struct BufferCount {
    struct Tracer {
        GstTracer parent;
    };
    struct TracerClass {
        GstTracerClass parent;
    };
    static GType type() {
        static const GType t =
            g_type_register_static_simple(GST_TYPE_TRACER, "LxtestBufferCount", sizeof(TracerClass),
                                          nullptr, sizeof(Tracer), nullptr, GTypeFlags(0));
        return t;
    }
    static std::atomic<int>& made() {
        static std::atomic<int> count{0};
        return count;
    }
    static void created(GObject*, GstClockTime, GstMiniObject* object) {
        if (GST_IS_BUFFER(object))
            ++made();
    }
    static void install() {
        static GstTracer* const tracer = [] {
            auto* t = static_cast<GstTracer*>(g_object_new(type(), nullptr));
            gst_tracing_register_hook(t, "mini-object-created", G_CALLBACK(created));
            return t;
        }();
        static_cast<void>(tracer);
    }
};

// A sink that keeps every buffer until the pool has none left: the frames that find no buffer
// are dropped, and the SDK's thread made no buffer after the first frame's pool was filled.
TEST(FaultTest, TheSdksThreadMakesNoBufferOnceThePoolIsFilled) {
    lxtest::initGstreamer();
    BufferCount::install();
    oneCamera(MV_PIXEL_MONO8, 500);
    TestPipeline pipeline("lxcamsrc name=src queue=2 ! appsink name=sink sync=false");
    pipeline.play();
    GstSample* first = pipeline.pull();
    ASSERT_NE(first, nullptr);
    const int filled = BufferCount::made().load();
    gst_sample_unref(first);
    if (filled == 0)
        GTEST_SKIP() << "this GStreamer calls no tracing hooks: the pool's buffers went uncounted";
    GstElement* src = pipeline.element("src");
    const auto dropped = [src] { return droppedCount(src); };
    EXPECT_TRUE(within(20s, [&] { return dropped() >= 3; }));
    EXPECT_EQ(BufferCount::made().load(), filled) << "buffers made while frames came";
}

// A sink that holds every buffer until the pool runs dry: the frames that find no buffer are
// dropped, and once buffers come back, the first buffer after them says so.
TEST(FaultTest, TheBufferAfterFramesWithoutABufferIsMarked) {
    oneCamera(MV_PIXEL_MONO8, 500);
    TestPipeline pipeline("lxcamsrc name=src queue=2 ! appsink name=sink sync=false");
    pipeline.play();
    GstElement* src = pipeline.element("src");
    ASSERT_TRUE(within(20s, [src] { return droppedCount(src) >= 3; }));
    guint64 last = 0;
    bool gap = false;
    for (int i = 0; i < 500 && !gap; ++i) {
        GstSample* sample = pipeline.pull();
        ASSERT_NE(sample, nullptr) << "buffer " << i;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        const guint64 offset = GST_BUFFER_OFFSET(buffer);
        if (i > 0 && offset != last + 1) {
            gap = true;
            EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) << offset;
        }
        last = offset;
        gst_sample_unref(sample);
    }
    EXPECT_TRUE(gap) << "no frame was missing between the buffers taken";
}

// A module whose frames come without pixels: none is pushed, each is counted as dropped.
TEST(FaultTest, FramesWithoutPixelsAreDroppedAndCounted) {
#ifndef LXCAM_PIXELLESS_PLUGINS
    GTEST_SKIP() << "the pixelless test module is built with the Python package only";
#else
    TestPipeline pipeline("lxcamsrc name=src plugins=\"" LXCAM_PIXELLESS_PLUGINS
                          "\" family=996 mode=software trigger-rate=200 ! appsink name=sink");
    ASSERT_TRUE(pipeline.valid()) << pipeline.parseError();
    pipeline.play();
    GstElement* src = pipeline.element("src");
    guint64 received = 0, dropped = 0, pushed = 0;
    const auto counted = [&] {
        GstStructure* stats = nullptr;
        g_object_get(src, "stats", &stats, nullptr);
        gst_structure_get(stats, "received", G_TYPE_UINT64, &received, "dropped", G_TYPE_UINT64,
                          &dropped, "pushed", G_TYPE_UINT64, &pushed, nullptr);
        gst_structure_free(stats);
        return dropped >= 3;
    };
    ASSERT_TRUE(within(20s, counted));
    EXPECT_EQ(pushed, 0u);
    EXPECT_GE(received, dropped);
#endif
}

// A first run brings GStreamer's own pooled threads; a second one set to NULL mid-stream must
// leave no more threads than that and the camera closed.
TEST(FaultTest, NullMidStreamLeavesNoCameraOpenAndNoThread) {
    oneCamera();
    {
        TestPipeline warmUp("lxcamsrc num-buffers=2 mode=software ! fakesink");
        warmUp.play();
        GstMessage* end = warmUp.pop(GST_MESSAGE_EOS, 20s);
        ASSERT_NE(end, nullptr);
        gst_message_unref(end);
    }
    const std::size_t before = threadCount();
    TestPipeline pipeline("lxcamsrc mode=software trigger-rate=200 ! appsink name=sink");
    pipeline.play();
    GstSample* sample = pipeline.pull();
    ASSERT_NE(sample, nullptr);
    gst_sample_unref(sample);
    EXPECT_TRUE(cameraOpen());
    pipeline.stop();
    EXPECT_FALSE(cameraOpen());
    EXPECT_TRUE(within(20s, [&] { return threadCount() <= before; }))
        << threadCount() << " threads, " << before << " before";
}

}  // namespace
