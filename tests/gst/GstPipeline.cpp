#include "GstPipeline.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Under AddressSanitizer: what GLib allocates for good while its library is loaded (its
// constructor, run by the dynamic loader) is not the tests' to free; it is named only in full
// allocation stacks. Without a sanitizer nothing calls these.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}

namespace lxtest {

void initGstreamer() {
    static const bool done = [] {
        const char* tmp = std::getenv("TMPDIR");
        static std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/lxcam-gst-XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        static const std::string registry = folder + "/registry.bin";
        setenv("GST_REGISTRY", registry.c_str(), 1);
        // Every test runs in a process of its own: each one's registry goes with it (after
        // gst_deinit, which is registered later and so runs first).
        std::atexit([] {
            std::remove(registry.c_str());
            ::rmdir(folder.c_str());
        });
        setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(nullptr, nullptr);
        // A GLib warning or assertion failure (a property refused by GObject, a CRITICAL) ends
        // the test program rather than scrolling past.
        g_log_set_always_fatal(
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
        GError* error = nullptr;
        GstPlugin* plugin = gst_plugin_load_file(LXCAM_GST_PLUGIN, &error);
        if (!plugin) {
            g_printerr("cannot load %s: %s\n", LXCAM_GST_PLUGIN, error ? error->message : "?");
            std::abort();
        }
        gst_object_unref(plugin);
        // GStreamer's own state goes at the end, so that a leak checker sees only the tests'.
        std::atexit(gst_deinit);
        return true;
    }();
    static_cast<void>(done);
}

TestPipeline::TestPipeline(const std::string& description) {
    initGstreamer();
    GError* error = nullptr;
    m_pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        m_parseError = error->message;
        g_error_free(error);
        if (m_pipeline)
            gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        return;
    }
    m_sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "sink");
}

TestPipeline::~TestPipeline() {
    stop();
    if (m_sink)
        gst_object_unref(m_sink);
    if (m_pipeline)
        gst_object_unref(m_pipeline);
}

GstElement* TestPipeline::element(const char* name) const {
    GstElement* found = gst_bin_get_by_name(GST_BIN(m_pipeline), name);
    if (found)
        gst_object_unref(found);  // the pipeline keeps it
    return found;
}

GstStateChangeReturn TestPipeline::play() {
    return gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

void TestPipeline::stop() {
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
}

GstSample* TestPipeline::pull(std::chrono::milliseconds timeout) {
    return gst_app_sink_try_pull_sample(GST_APP_SINK(m_sink),
                                        static_cast<GstClockTime>(timeout.count()) * GST_MSECOND);
}

GstMessage* TestPipeline::pop(GstMessageType types, std::chrono::milliseconds timeout) {
    GstBus* bus = gst_element_get_bus(m_pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(timeout.count()) * GST_MSECOND, types);
    gst_object_unref(bus);
    return message;
}

std::string messageText(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &error, &debug);
    std::string text = error ? error->message : "";
    if (error)
        g_error_free(error);
    g_free(debug);
    return text;
}

bool messageIs(GstMessage* message, GQuark domain, gint code) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &error, &debug);
    const bool is = error && g_error_matches(error, domain, code);
    if (error)
        g_error_free(error);
    g_free(debug);
    return is;
}

}  // namespace lxtest
