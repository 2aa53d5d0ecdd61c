#pragma once
// A pipeline of gst_parse_launch for the lxcamsrc tests: its appsink's samples and its bus.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <string>

namespace lxtest {

// Registers the lxcam plug-in of the build tree once per process (a registry in a fresh
// temporary folder, none of the machine's caches touched).
void initGstreamer();

class TestPipeline {
public:
    explicit TestPipeline(const std::string& description);
    ~TestPipeline();

    bool valid() const { return m_pipeline != nullptr; }
    GstElement* element(const char* name) const;
    // The pipeline's bus; the caller unrefs it.
    GstBus* bus() const { return gst_element_get_bus(m_pipeline); }
    GstStateChangeReturn play();
    void stop();
    // The next sample of the appsink named "sink", null after the timeout or at the end.
    GstSample* pull(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The next bus message of the types, null after the timeout; the caller unrefs it.
    GstMessage* pop(GstMessageType types, std::chrono::milliseconds timeout);
    std::string parseError() const { return m_parseError; }

    TestPipeline(const TestPipeline&) = delete;
    TestPipeline& operator=(const TestPipeline&) = delete;

private:
    GstElement* m_pipeline = nullptr;
    GstElement* m_sink = nullptr;
    std::string m_parseError;
};

// The text of an error or warning message, and whether it is of domain and code.
std::string messageText(GstMessage* message);
bool messageIs(GstMessage* message, GQuark domain, gint code);

}  // namespace lxtest
