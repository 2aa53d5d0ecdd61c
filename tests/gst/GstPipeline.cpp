#include "GstPipeline.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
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

namespace {

// GStreamer's plug-ins without any other lxcam plug-in (a package's installed on this machine,
// another build's): links in folder to every file of the folders GStreamer would scan, but
// that one. A plug-in GStreamer scans is loaded into this process (no scanner process here) and
// registers lxcamsrc first; the build tree's could then not register it, and the tests would
// run the other one.
std::string pluginsWithoutOtherLxcam(const std::string& folder) {
    namespace fs = std::filesystem;
    const char* system = std::getenv("GST_PLUGIN_SYSTEM_PATH");
    std::stringstream folders(system && *system ? system : LXCAM_GST_SYSTEM_PLUGINS);
    const fs::path links = fs::path(folder) / "plugins";
    std::error_code ignored;  // a file that cannot be linked is one plug-in fewer
    fs::create_directory(links, ignored);
    for (std::string from; std::getline(folders, from, ':');) {
        for (const fs::directory_entry& entry : fs::directory_iterator(from, ignored)) {
            if (entry.path().filename() != "libgstlxcam.so")
                fs::create_symlink(entry.path(), links / entry.path().filename(), ignored);
        }
    }
    return links.string();
}

}  // namespace

void initGstreamer() {
    static const bool done = [] {
        const char* tmp = std::getenv("TMPDIR");
        static std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/lxcam-gst-XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        static const std::string registry = folder + "/registry.bin";
        setenv("GST_REGISTRY", registry.c_str(), 1);
        setenv("GST_PLUGIN_SYSTEM_PATH", pluginsWithoutOtherLxcam(folder).c_str(), 1);
        unsetenv("GST_PLUGIN_PATH");  // the build tree's plug-in is loaded by its file below
        // Every test runs in a process of its own: each one's registry and links go with it
        // (after gst_deinit, which is registered later and so runs first).
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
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

namespace {

// The error an error or warning message carries (owned by the caller), or null for any other.
GError* errorOf(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &error, &debug);
    g_free(debug);
    return error;
}

}  // namespace

std::string messageText(GstMessage* message) {
    GError* error = errorOf(message);
    std::string text = error ? error->message : "";
    if (error)
        g_error_free(error);
    return text;
}

bool messageIs(GstMessage* message, GQuark domain, gint code) {
    GError* error = errorOf(message);
    const bool is = error && g_error_matches(error, domain, code);
    if (error)
        g_error_free(error);
    return is;
}

}  // namespace lxtest
