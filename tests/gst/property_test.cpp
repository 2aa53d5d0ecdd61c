// lxcamsrc's properties as gst-inspect-1.0 and applications see them: their defaults and
// bounds, values read back, the camera's own applied (white balance through the stand-in's
// journal), the latency a triggered source answers, and a bus handler that reads the element.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "GstPipeline.h"
#include "tests/support/SimControl.h"

namespace {

using lxtest::TestPipeline;
using namespace std::chrono_literals;

void oneCamera(double frameRate = 200) {
    lxtest::setDevices({lxtest::simDevice("GstCam", "GST-0001", MVSIM_TRANSPORT_GIGE, 64, 48,
                                          MV_PIXEL_MONO8, frameRate)});
}

GParamSpec* propertyOf(const char* name) {
    lxtest::initGstreamer();
    GstElementFactory* factory = gst_element_factory_find("lxcamsrc");
    EXPECT_NE(factory, nullptr);
    GstElement* element = gst_element_factory_create(factory, nullptr);
    GParamSpec* found = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
    gst_object_unref(element);
    gst_object_unref(factory);
    return found;
}

struct Bound {
    const char* name;
    double minimum;
    double maximum;
    double fallback;  // the default
};

void PrintTo(const Bound& row, std::ostream* out) {
    *out << row.name;
}

// The minimum (0), maximum (1) or default (2) of an integer or floating-point property.
double bound(GParamSpec* p, int which) {
    if (G_IS_PARAM_SPEC_INT(p)) {
        const auto* i = G_PARAM_SPEC_INT(p);
        return which == 0 ? i->minimum : which == 1 ? i->maximum : i->default_value;
    }
    if (G_IS_PARAM_SPEC_UINT(p)) {
        const auto* u = G_PARAM_SPEC_UINT(p);
        return which == 0 ? u->minimum : which == 1 ? u->maximum : u->default_value;
    }
    const auto* d = G_PARAM_SPEC_DOUBLE(p);
    return which == 0 ? d->minimum : which == 1 ? d->maximum : d->default_value;
}

const Bound kBounds[] = {
    {"family", 1, G_MAXINT32, 140}, {"queue", 1, 4096, 8},       {"exposure", -1, G_MAXINT32, -1},
    {"gain", -1, G_MAXINT32, -1},   {"trigger-rate", 0, 1e6, 0}, {"line-rate", 0, 1e6, 0},
};

class BoundTest : public ::testing::TestWithParam<Bound> {};

TEST_P(BoundTest, ShowsItsRangeAndDefault) {
    GParamSpec* p = propertyOf(GetParam().name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bound(p, 0), GetParam().minimum);
    EXPECT_EQ(bound(p, 1), GetParam().maximum);
    EXPECT_EQ(bound(p, 2), GetParam().fallback);
}

INSTANTIATE_TEST_SUITE_P(Properties, BoundTest, ::testing::ValuesIn(kBounds), [](const auto& row) {
    std::string name = row.param.name;
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
});

TEST(PropertyTest, ValuesReadBackAsSet) {
    lxtest::initGstreamer();
    GstElement* src = gst_element_factory_make("lxcamsrc", nullptr);
    ASSERT_NE(src, nullptr);
    g_object_set(src, "camera", "GstCam GST-0001", "module", "/m.so", "plugins", "/p", "family",
                 977, "trigger-rate", 2.5, "line-rate", 3.5, "exposure", 100, "gain", 4,
                 "white-balance", "1,2,3", "queue", 3u, nullptr);
    gst_util_set_object_arg(G_OBJECT(src), "mode", "hardware");
    gchar *camera = nullptr, *module = nullptr, *plugins = nullptr, *balance = nullptr;
    gint family = 0, exposure = 0, gain = 0, mode = 0;
    gdouble triggerRate = 0, lineRate = 0;
    guint queue = 0;
    g_object_get(src, "camera", &camera, "module", &module, "plugins", &plugins, "family", &family,
                 "trigger-rate", &triggerRate, "line-rate", &lineRate, "exposure", &exposure,
                 "gain", &gain, "white-balance", &balance, "queue", &queue, "mode", &mode, nullptr);
    EXPECT_STREQ(camera, "GstCam GST-0001");
    EXPECT_STREQ(module, "/m.so");
    EXPECT_STREQ(plugins, "/p");
    EXPECT_STREQ(balance, "1,2,3");
    EXPECT_EQ(family, 977);
    EXPECT_EQ(triggerRate, 2.5);
    EXPECT_EQ(lineRate, 3.5);
    EXPECT_EQ(exposure, 100);
    EXPECT_EQ(gain, 4);
    EXPECT_EQ(queue, 3u);
    EXPECT_EQ(mode, 2);
    g_free(camera);
    g_free(module);
    g_free(plugins);
    g_free(balance);
    gst_object_unref(src);
}

struct BalanceRow {
    const char* name;
    const char* value;
    const char* warning;  // empty: none
};

void PrintTo(const BalanceRow& row, std::ostream* out) {
    *out << row.name;
}

const BalanceRow kBalances[] = {
    {"ThreeRatios", "1100, 1024,1500", ""},
    {"TwoRatios", "1100,1024",
     "white-balance wants three whole numbers \"r,g,b\", not '1100,1024'"},
    {"NotANumber", "1100,x,1500",
     "white-balance wants three whole numbers \"r,g,b\", not '1100,x,1500'"},
};

class BalanceTest : public ::testing::TestWithParam<BalanceRow> {};

TEST_P(BalanceTest, RatiosReachTheCameraOrAreAWarning) {
    const BalanceRow& row = GetParam();
    oneCamera();
    MvSim_ClearJournal();
    TestPipeline pipeline(std::string("lxcamsrc num-buffers=2 white-balance=\"") + row.value +
                          "\" ! fakesink");
    ASSERT_TRUE(pipeline.valid()) << pipeline.parseError();
    pipeline.play();
    GstMessage* end =
        pipeline.pop(static_cast<GstMessageType>(GST_MESSAGE_WARNING | GST_MESSAGE_EOS), 20s);
    ASSERT_NE(end, nullptr);
    const std::string warning = lxtest::messageText(end);
    gst_message_unref(end);
    EXPECT_EQ(warning, row.warning);
    std::string ratios;
    for (const std::string& line : lxtest::journal()) {
        if (line.rfind("MV_CC_SetBalanceRatio", 0) == 0)
            ratios += line.substr(line.find(',') + 2) + " ";
    }
    EXPECT_EQ(ratios, *row.warning ? "" : "1100) 1024) 1500) ");
}

INSTANTIATE_TEST_SUITE_P(WhiteBalance, BalanceTest, ::testing::ValuesIn(kBalances),
                         [](const auto& row) { return std::string(row.param.name); });

// A triggered source answers one trigger period at least and no upper bound: a pipeline may
// wait for the next trigger as long as it takes.
TEST(PropertyTest, ATriggeredSourceAnswersItsPeriodAndNoUpperBound) {
    oneCamera(0);
    TestPipeline pipeline("lxcamsrc name=src mode=software trigger-rate=0.5 ! fakesink");
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    GstQuery* query = gst_query_new_latency();
    ASSERT_TRUE(gst_element_query(pipeline.element("src"), query));
    gboolean live = FALSE;
    GstClockTime minimum = 0, maximum = 0;
    gst_query_parse_latency(query, &live, &minimum, &maximum);
    gst_query_unref(query);
    EXPECT_TRUE(live);
    EXPECT_EQ(minimum, 2 * GST_SECOND);
    EXPECT_EQ(maximum, GST_CLOCK_TIME_NONE);
}

// An application's synchronous bus handler may read the element while it posts.
GstBusSyncReply readStats(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING ||
        GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GstStructure* stats = nullptr;
        g_object_get(GST_MESSAGE_SRC(message), "stats", &stats, nullptr);
        gst_structure_free(stats);
    }
    return GST_BUS_PASS;
}

struct PostRow {
    const char* name;
    const char* properties;
    GstMessageType type;
};

void PrintTo(const PostRow& row, std::ostream* out) {
    *out << row.name;
}

const PostRow kPosts[] = {
    {"WarningAtTheOpening", "exposure=5", GST_MESSAGE_WARNING},
    {"ErrorAtTheOpening", "camera=9", GST_MESSAGE_ERROR},
};

class SyncHandlerTest : public ::testing::TestWithParam<PostRow> {};

TEST_P(SyncHandlerTest, MayReadTheElementWhileItPosts) {
    oneCamera();
    TestPipeline pipeline(std::string("lxcamsrc name=src num-buffers=2 ") + GetParam().properties +
                          " ! fakesink");
    ASSERT_TRUE(pipeline.valid()) << pipeline.parseError();
    GstBus* bus = pipeline.bus();
    ASSERT_NE(bus, nullptr);
    gst_bus_set_sync_handler(bus, readStats, nullptr, nullptr);
    gst_object_unref(bus);
    std::thread play([&] { pipeline.play(); });
    GstMessage* message = pipeline.pop(GetParam().type, 20s);
    play.join();
    ASSERT_NE(message, nullptr);
    gst_message_unref(message);
}

INSTANTIATE_TEST_SUITE_P(Posts, SyncHandlerTest, ::testing::ValuesIn(kPosts),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
