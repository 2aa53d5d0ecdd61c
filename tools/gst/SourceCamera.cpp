#include "SourceCamera.h"

#include <chrono>
#include <cstring>

#include "VideoCaps.h"
#include "contract/ICameraObject.h"
#include "host/CameraFrame.h"
#include "host/CameraKey.h"
#include "host/CameraModule.h"
#include "host/HostCamera.h"
#include "host/HostMessages.h"
#include "host/ModuleOptions.h"

namespace lxcam::gst {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for the next frame asks the stand-in whether the camera was lost: well
// within the 2 s a lost camera may take to end the stream.
constexpr std::chrono::milliseconds kLossSlice{50};
// Buffers downstream may hold besides the queue before a new frame finds no free buffer.
constexpr guint kDownstreamBuffers = 16;
// A software trigger that brought no frame (the sensor was busy) is fired again after this.
constexpr std::chrono::seconds kRefire{1};

const char* modeName(TriggerMode mode) {
    switch (mode) {
        case TriggerMode::Software:
            return "software";
        case TriggerMode::Hardware:
            return "hardware";
        case TriggerMode::FreeRun:
            break;
    }
    return "free-run";
}

Clock::duration periodOf(double rate) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

}  // namespace

SourceCamera::SourceCamera(GstElement* element, const SourceSettings& settings)
    : m_element(element), m_settings(settings) {
    m_cameraSettings.eCameraType = static_cast<CameraType>(settings.family);
}

// Loads the module the settings name (pluginDir: where lxCam_<family>.so lies unless they name
// one), finds the camera and opens it; null, with the reason in error, when any step fails.
std::unique_ptr<SourceCamera> SourceCamera::open(GstElement* element,
                                                 const SourceSettings& settings,
                                                 const QString& pluginDir, SourceError* error) {
    std::unique_ptr<SourceCamera> camera(new SourceCamera(element, settings));
    if (!camera->load(pluginDir, error) || !camera->find(error) || !camera->openCamera(error))
        return nullptr;
    return camera;
}

SourceCamera::~SourceCamera() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_trigger.joinable())
        m_trigger.join();
    {
        std::lock_guard<std::mutex> lock(m_calls);
        m_camera.reset();
    }
    for (GstBuffer* buffer : m_frames) gst_buffer_unref(buffer);
    if (m_pool) {
        gst_buffer_pool_set_active(m_pool, FALSE);
        gst_object_unref(m_pool);
    }
}

bool SourceCamera::load(const QString& pluginDir, SourceError* error) {
    QString why = checkModuleSource(m_settings.module, m_settings.plugins);
    if (!why.isEmpty()) {
        *error = {SourceError::Settings, why};
        return false;
    }
    const QString folder = m_settings.plugins.isEmpty() ? pluginDir : m_settings.plugins;
    const QString file = chosenModulePath(m_settings.module, folder, m_settings.family);
    m_module = CameraModule::load(file, &why);
    if (!m_module) {
        *error = {SourceError::NotFound, why};
        return false;
    }
    m_control = std::make_unique<StandInControl>(*m_module);
    m_camera = std::make_unique<HostCamera>(*m_module, &m_cameraSettings, this);
    if (!m_camera->get()) {
        *error = {SourceError::Failed, noCameraObjectMessage(file)};
        return false;
    }
    return true;
}

bool SourceCamera::find(SourceError* error) {
    const QStringList keys = m_camera->get()->IEnumCameras();
    const QString deviceError = m_control->deviceFileError();
    if (!deviceError.isEmpty()) {
        *error = {SourceError::NotFound, deviceFileMessage(deviceError)};
        return false;
    }
    m_key = findCameraKey(m_settings.camera, keys);
    if (m_key.isEmpty()) {
        *error = {SourceError::NotFound, noCameraMessage(m_settings.camera)};
        return false;
    }
    m_cameraSettings.strCameraKey = m_key;
    return true;
}

// On the stand-in a refusal comes with its reason: held by another process and its pid, ...
bool SourceCamera::openCamera(SourceError* error) {
    const std::int64_t openedAt = epochMs();
    if (m_camera->open())
        return true;
    QString message = openRefusedMessage(m_key);
    if (const std::optional<QString> reason = m_control->refusalSince(m_key, openedAt))
        message += QStringLiteral(": the camera is %1").arg(*reason);
    *error = {SourceError::Busy, message};
    return false;
}

// With m_mutex held, on the first frame: a pool of buffers of its layout at GStreamer's
// default stride, filled up front so that later frames allocate nothing. False, with the
// reason in m_unsupported, for a layout GStreamer has no raw format for.
bool SourceCamera::makePool(const ICameraObject& camera) {
    if (!videoInfoOf(camera.m_ePixelFormat, camera.m_nWidth, camera.m_nHeight, &m_info,
                     &m_unsupported))
        return false;
    GstCaps* caps = gst_video_info_to_caps(&m_info);
    m_pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(m_pool);
    const guint held = static_cast<guint>(m_settings.queue);
    gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(m_info.size), held + 2,
                                      held + kDownstreamBuffers);
    gst_caps_unref(caps);
    if (!gst_buffer_pool_set_config(m_pool, config) || !gst_buffer_pool_set_active(m_pool, TRUE)) {
        m_unsupported = QStringLiteral("no memory for buffers of %1 bytes").arg(m_info.size);
        return false;
    }
    return true;
}

std::optional<GstVideoInfo> SourceCamera::videoInfo() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pool || !m_unsupported.isEmpty())
        return std::nullopt;
    return m_info;
}

// The grab in the settings' mode, and the thread that fires its triggers where it has any.
bool SourceCamera::start(SourceError* error) {
    const bool pulse = m_settings.mode == TriggerMode::Hardware && m_settings.lineRate > 0;
    if (pulse && m_control->hasLine0(m_key) != true) {
        *error = {SourceError::Settings,
                  QStringLiteral("line-rate: %1 is not a simulated camera, so its line 0 cannot "
                                 "be pulsed from here; without line-rate its own line triggers it")
                      .arg(m_key)};
        return false;
    }
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_calls);
        started = m_camera->start(m_settings.mode);
    }
    if (!started) {
        *error = {SourceError::Failed,
                  startRefusedMessage(m_key, QString::fromLatin1(modeName(m_settings.mode)))};
        return false;
    }
    m_started = true;
    m_startedAtMs = epochMs();
    if (m_settings.mode == TriggerMode::Software || pulse)
        m_trigger = std::thread([this] { fireTriggers(); });
    return true;
}

GstClockTime SourceCamera::triggerPeriod() const {
    double rate = 0;
    if (m_settings.mode == TriggerMode::Software)
        rate = m_settings.triggerRate;
    else if (m_settings.mode == TriggerMode::Hardware)
        rate = m_settings.lineRate;
    return rate > 0 ? static_cast<GstClockTime>(GST_SECOND / rate) : 0;
}

// Software triggers at the rate (or each once the one before brought its frame), or pulses
// of the simulated line at the rate, until the camera goes. After a stall it goes on from now
// rather than firing a burst to catch up.
void SourceCamera::fireTriggers() {
    const bool software = m_settings.mode == TriggerMode::Software;
    const double rate = software ? m_settings.triggerRate : m_settings.lineRate;
    const bool paced = rate > 0;
    const Clock::duration period = paced ? periodOf(rate) : Clock::duration(kRefire);
    std::unique_lock<std::mutex> lock(m_mutex);
    Clock::time_point due = Clock::now();
    std::uint64_t answered = m_counts.received;
    while (!m_stopping) {
        if (!paced && m_counts.received > answered)
            due = Clock::now();
        if (Clock::now() >= due) {
            answered = m_counts.received;
            lock.unlock();
            fire();
            lock.lock();
            due += period;
            if (due < Clock::now())
                due = Clock::now() + period;
        }
        m_changed.wait_until(lock, due);
    }
}

void SourceCamera::fire() {
    if (m_settings.mode == TriggerMode::Hardware) {
        m_control->pulseLine0(m_key);
        return;
    }
    std::lock_guard<std::mutex> lock(m_calls);
    m_camera->snap();
}

// The oldest frame queued, waiting without limit (a triggered camera may wait long for its
// trigger) until one comes, setFlushing(true) is called, or the camera is lost.
SourceCamera::Next SourceCamera::next(GstBuffer** buffer, QString* why) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_flushing)
            return Next::Flushing;
        if (!m_unsupported.isEmpty()) {
            *why = m_unsupported;
            return Next::Unsupported;
        }
        if (!m_frames.empty()) {
            *buffer = m_frames.front();
            m_frames.pop_front();
            ++m_counts.pushed;
            return Next::Frame;
        }
        if (m_changed.wait_for(lock, kLossSlice) == std::cv_status::timeout) {
            if (const std::optional<StandInControl::Loss> loss = m_control->loss(m_key)) {
                const double seconds = static_cast<double>(loss->atMs - m_startedAtMs) / 1000.0;
                *why = cameraLostMessage(loss->framesBefore, seconds);
                return Next::Lost;
            }
        }
    }
}

void SourceCamera::setFlushing(bool flushing) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flushing = flushing;
    }
    m_changed.notify_all();
}

bool SourceCamera::setProperty(CameraPropertyId id, std::int32_t value) {
    std::lock_guard<std::mutex> lock(m_calls);
    return m_camera->setProperty(id, value);
}

SourceStats SourceCamera::stats() const {
    SourceStats stats;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stats = m_counts;
    }
    if (const std::optional<StreamStats> stream = m_control->streamStats(m_key)) {
        stats.incomplete = static_cast<std::uint64_t>(stream->incomplete);
        stats.missingPackets = static_cast<std::uint64_t>(stream->missingPackets);
    }
    return stats;
}

// On the SDK's thread: one copy into a free buffer, stamped and queued; never a wait.
void SourceCamera::OnImageReady(ICameraObject* camera) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pool && m_unsupported.isEmpty())
            makePool(*camera);
    }
    GstBuffer* buffer = m_unsupported.isEmpty() ? copyOf(*camera) : nullptr;
    const std::int64_t counter = camera->m_nFrameCount;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.received;
    const bool skipped = m_lastCounter >= 0 && counter != m_lastCounter + 1;
    m_lastCounter = counter;
    if (!buffer) {
        ++m_counts.dropped;
        m_gap = true;
    } else {
        GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(counter);
        GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(counter) + 1;
        if (skipped || m_gap)
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        m_gap = false;
        queueFrame(buffer);
    }
    m_changed.notify_all();
}

// With m_mutex held: a full queue lets its oldest frame go, and the frame after it says so.
void SourceCamera::queueFrame(GstBuffer* buffer) {
    if (m_frames.size() >= m_settings.queue) {
        gst_buffer_unref(m_frames.front());
        m_frames.pop_front();
        ++m_counts.dropped;
        GstBuffer* after = m_frames.empty() ? buffer : m_frames.front();
        GST_BUFFER_FLAG_SET(after, GST_BUFFER_FLAG_DISCONT);
    }
    m_frames.push_back(buffer);
}

// The lent frame in a buffer of the pool, row by row where GStreamer's stride is wider; null
// when it is not of the caps or no buffer is free.
GstBuffer* SourceCamera::copyOf(const ICameraObject& camera) {
    const std::uint64_t bytes = copyableBytes(camera);
    const auto width = static_cast<guint>(camera.m_nWidth);
    const auto height = static_cast<guint>(camera.m_nHeight);
    if (bytes == 0 || width != static_cast<guint>(GST_VIDEO_INFO_WIDTH(&m_info)) ||
        height != static_cast<guint>(GST_VIDEO_INFO_HEIGHT(&m_info)) ||
        videoFormatOf(camera.m_ePixelFormat) != GST_VIDEO_INFO_FORMAT(&m_info))
        return nullptr;
    GstBuffer* buffer = nullptr;
    GstBufferPoolAcquireParams params{};
    params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
    if (gst_buffer_pool_acquire_buffer(m_pool, &buffer, &params) != GST_FLOW_OK)
        return nullptr;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    const std::size_t row = bytes / height;
    const auto stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&m_info, 0));
    if (stride == row) {
        std::memcpy(map.data, camera.m_pImageData, bytes);
    } else {
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(map.data + y * stride, camera.m_pImageData + y * row, row);
    }
    gst_buffer_unmap(buffer, &map);
    stampArrival(buffer);
    return buffer;
}

// The running time of the pipeline's clock at the frame's arrival, when there is a clock.
void SourceCamera::stampArrival(GstBuffer* buffer) const {
    GstClock* clock = gst_element_get_clock(m_element);
    if (!clock)
        return;
    const GstClockTime now = gst_clock_get_time(clock);
    const GstClockTime base = gst_element_get_base_time(m_element);
    gst_object_unref(clock);
    if (now >= base)
        GST_BUFFER_PTS(buffer) = now - base;
}

}  // namespace lxcam::gst
