#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "contract/CameraSettings.h"
#include "contract/ICameraCallback.h"
#include "host/StandInControl.h"
#include "host/TriggerMode.h"

namespace lxcam {
class CameraModule;
class HostCamera;
}  // namespace lxcam

namespace lxcam::gst {

// What lxcamsrc's properties ask of the camera when it opens.
struct SourceSettings {
    QString camera = QStringLiteral("1");
    QString module;
    QString plugins;
    std::int32_t family = 140;
    TriggerMode mode = TriggerMode::FreeRun;
    double triggerRate = 0;  // software triggers per second; 0: one once the last one answered
    double lineRate = 0;     // pulses of a simulated camera's line 0 per second; 0: none
    std::size_t queue = 8;
};

struct SourceStats {
    std::uint64_t received = 0;  // frames OnImageReady saw
    std::uint64_t pushed = 0;    // buffers handed to the streaming thread
    std::uint64_t dropped = 0;   // pushed out of a full queue, no free buffer, or not the caps
    std::uint64_t incomplete = 0;
    std::uint64_t missingPackets = 0;
};

// Why the camera cannot stream, and which of GStreamer's resource errors that is.
struct SourceError {
    enum Kind { NotFound, Busy, Failed, Negotiation, Settings } kind = Failed;
    QString message;
};

// One camera of a module for lxcamsrc: loaded, found and opened by open(), grabbing after
// start(). The module announces a frame's layout with the frame, so the first frame fixes the
// caps and makes the pool; each frame is copied once inside OnImageReady into a buffer of that
// pool at GStreamer's default stride and queued for the streaming thread. The SDK's thread
// never waits: a full queue drops its oldest frame, an empty pool or a frame of another layout
// the new one, each counted. The destructor stops the trigger thread and releases the camera:
// no callback runs once it has returned.
class SourceCamera : public ICameraCallback {
public:
    static std::unique_ptr<SourceCamera> open(GstElement* element, const SourceSettings& settings,
                                              const QString& pluginDir, SourceError* error);
    ~SourceCamera() override;

    // The layout of the frames, once the first one has come.
    std::optional<GstVideoInfo> videoInfo() const;
    const QString& key() const { return m_key; }
    bool started() const { return m_started; }
    bool start(SourceError* error);
    // A frame period the triggers keep to, where this source fires them at a rate; else 0.
    GstClockTime triggerPeriod() const;

    enum class Next { Frame, Flushing, Lost, Unsupported };
    Next next(GstBuffer** buffer, QString* why);
    void setFlushing(bool flushing);

    bool setProperty(CameraPropertyId id, std::int32_t value);
    SourceStats stats() const;

    void OnImageReady(ICameraObject* camera) override;

    SourceCamera(const SourceCamera&) = delete;
    SourceCamera& operator=(const SourceCamera&) = delete;

private:
    SourceCamera(GstElement* element, const SourceSettings& settings);
    bool load(const QString& pluginDir, SourceError* error);
    bool find(SourceError* error);
    bool openCamera(SourceError* error);
    bool makePool(const ICameraObject& camera);
    GstBuffer* copyOf(const ICameraObject& camera);
    void queueFrame(GstBuffer* buffer);
    void stampArrival(GstBuffer* buffer) const;
    void fireTriggers();
    void fire();

    GstElement* m_element;
    const SourceSettings m_settings;
    CameraSettings m_cameraSettings;
    std::unique_ptr<CameraModule> m_module;
    std::unique_ptr<StandInControl> m_control;
    std::unique_ptr<HostCamera> m_camera;
    QString m_key;
    GstVideoInfo m_info{};            // set with m_pool, under m_mutex, by the first frame
    GstBufferPool* m_pool = nullptr;  // null until the first frame
    QString m_unsupported;            // why the first frame's layout cannot be streamed
    bool m_started = false;
    std::int64_t m_startedAtMs = 0;

    std::mutex m_calls;  // camera calls, one at a time
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<GstBuffer*> m_frames;
    bool m_flushing = false;
    bool m_gap = false;               // the next frame queued follows one that was dropped
    std::int64_t m_lastCounter = -1;  // the module's frame counter of the last frame seen
    SourceStats m_counts;

    std::thread m_trigger;
    bool m_stopping = false;
};

}  // namespace lxcam::gst
