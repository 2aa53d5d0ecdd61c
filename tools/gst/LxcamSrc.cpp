#include "LxcamSrc.h"

#include <dlfcn.h>
#include <gst/video/video.h>

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <mutex>
#include <optional>

#include "SourceCamera.h"
#include "SrcProperties.h"
#include "host/HostMessages.h"
#include "host/MessageLog.h"

using lxcam::gst::SourceCamera;
using lxcam::gst::SourceError;
using lxcam::gst::SourceStats;

GST_DEBUG_CATEGORY_STATIC(lxcam_src_debug);
#define GST_CAT_DEFAULT lxcam_src_debug

// The element's own state beside the GObject: what the properties ask, and the camera between
// start() and stop(). m_lock guards both; the camera's own calls are serialised inside it.
struct LxcamSrcState {
    std::mutex m_lock;
    lxcam::gst::SrcProperties m_properties;
    std::unique_ptr<SourceCamera> m_camera;
    SourceStats m_lastStats;  // of the camera that went, for the stats property afterwards
};

struct _GstLxcamSrc {
    GstPushSrc parent;
    LxcamSrcState* state;
};

// GLib's type macro casts the C way; this is the one place those casts come from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(GstLxcamSrc, gst_lxcam_src, GST_TYPE_PUSH_SRC)
#pragma GCC diagnostic pop

namespace {

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ GRAY8, GRAY16_LE, RGB, BGR, RGBx, BGRx }")));

GstLxcamSrc* asSrc(gpointer object) {
    return reinterpret_cast<GstLxcamSrc*>(object);
}

GstElement* asElement(GstLxcamSrc* src) {
    return reinterpret_cast<GstElement*>(src);
}

// The folder of this plug-in's file, found from one of its own functions.
QString pluginFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&pluginFolder), &info) || !info.dli_fname)
        return QDir::currentPath();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

// The installed module folder, at a place fixed relative to the installed plug-in; else the
// module folder of the build tree the plug-in was built in (<build>/gstreamer-1.0).
QString modulePluginDir() {
    const QString here = pluginFolder();
    const QString installed = QDir::cleanPath(here + QStringLiteral("/" LXCAM_GST_TO_PLUGIN_DIR));
    if (QFileInfo(installed).isDir())
        return installed;
    return QDir::cleanPath(here + QStringLiteral("/../plugins"));
}

void postError(GstLxcamSrc* src, const SourceError& error) {
    const QByteArray text = error.message.toUtf8();
    switch (error.kind) {
        case SourceError::NotFound:
            GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("%s", text.constData()), (nullptr));
            break;
        case SourceError::Busy:
            GST_ELEMENT_ERROR(src, RESOURCE, BUSY, ("%s", text.constData()), (nullptr));
            break;
        case SourceError::Negotiation:
            GST_ELEMENT_ERROR(src, CORE, NEGOTIATION, ("%s", text.constData()), (nullptr));
            break;
        case SourceError::Settings:
            GST_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("%s", text.constData()), (nullptr));
            break;
        case SourceError::Failed:
            GST_ELEMENT_ERROR(src, RESOURCE, FAILED, ("%s", text.constData()), (nullptr));
            break;
    }
}

GstStructure* statsStructure(const SourceStats& stats) {
    return gst_structure_new("lxcamsrc-stats", "received", G_TYPE_UINT64, stats.received, "pushed",
                             G_TYPE_UINT64, stats.pushed, "dropped", G_TYPE_UINT64, stats.dropped,
                             "incomplete", G_TYPE_UINT64, stats.incomplete, "missing-packets",
                             G_TYPE_UINT64, stats.missingPackets, nullptr);
}

SourceStats currentStats(LxcamSrcState& state) {
    std::lock_guard<std::mutex> lock(state.m_lock);
    return state.m_camera ? state.m_camera->stats() : state.m_lastStats;
}

// At the end of the stream the counts go to the bus too, before the end reaches the sinks.
GstPadProbeReturn onDownstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        GstLxcamSrc* src = asSrc(data);
        gst_element_post_message(
            asElement(src), gst_message_new_element(GST_OBJECT_CAST(src),
                                                    statsStructure(currentStats(*src->state))));
    }
    return GST_PAD_PROBE_OK;
}

// Where a property value is refused, the stream goes on with a warning on the bus.
void warnRefusals(GstLxcamSrc* src, const QStringList& refusals) {
    for (const QString& refusal : refusals) {
        const QByteArray text = refusal.toUtf8();
        GST_ELEMENT_WARNING(src, RESOURCE, SETTINGS, ("%s", text.constData()), (nullptr));
    }
}

gboolean srcStart(GstBaseSrc* base) {
    GstLxcamSrc* src = asSrc(base);
    LxcamSrcState& state = *src->state;
    std::unique_lock<std::mutex> lock(state.m_lock);
    static const bool logInstalled = lxcam::installMessageLog(false, QString(), nullptr);
    static_cast<void>(logInstalled);
    SourceError error;
    state.m_camera =
        SourceCamera::open(asElement(src), state.m_properties.source(), modulePluginDir(), &error);
    if (!state.m_camera) {
        lock.unlock();
        postError(src, error);
        return FALSE;
    }
    state.m_lastStats = {};
    const QStringList refusals = state.m_properties.applyAll(*state.m_camera);
    lock.unlock();
    warnRefusals(src, refusals);
    return TRUE;
}

gboolean srcStop(GstBaseSrc* base) {
    LxcamSrcState& state = *asSrc(base)->state;
    std::unique_ptr<SourceCamera> camera;
    {
        std::lock_guard<std::mutex> lock(state.m_lock);
        camera = std::move(state.m_camera);
        if (camera)
            state.m_lastStats = camera->stats();
    }
    camera.reset();
    return TRUE;
}

// The camera's own caps once it is open, else every layout a camera may announce.
GstCaps* srcGetCaps(GstBaseSrc* base, GstCaps* filter) {
    LxcamSrcState& state = *asSrc(base)->state;
    GstCaps* caps = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.m_lock);
        if (state.m_camera) {
            if (std::optional<GstVideoInfo> info = state.m_camera->videoInfo())
                caps = gst_video_info_to_caps(&*info);
        }
    }
    if (!caps)
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Live: a frame is late by the period the triggers keep to at least, and a triggered camera
// may wait for its next frame as long as it must, so there is no upper bound.
gboolean srcQuery(GstBaseSrc* base, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        LxcamSrcState& state = *asSrc(base)->state;
        std::lock_guard<std::mutex> lock(state.m_lock);
        if (state.m_camera) {
            gst_query_set_latency(query, TRUE, state.m_camera->triggerPeriod(),
                                  GST_CLOCK_TIME_NONE);
            return TRUE;
        }
    }
    return GST_BASE_SRC_CLASS(gst_lxcam_src_parent_class)->query(base, query);
}

// Nothing to agree on before the first frame has told the layout (srcCreate sets the caps
// then); afterwards, the camera's caps as GstBaseSrc agrees them.
gboolean srcNegotiate(GstBaseSrc* base) {
    LxcamSrcState& state = *asSrc(base)->state;
    {
        std::lock_guard<std::mutex> lock(state.m_lock);
        if (!state.m_camera || !state.m_camera->videoInfo())
            return TRUE;
    }
    return GST_BASE_SRC_CLASS(gst_lxcam_src_parent_class)->negotiate(base);
}

// The caps of the first frame's layout, set before it is pushed; false once posted as an error.
bool setFirstCaps(GstLxcamSrc* src, const SourceCamera& camera) {
    GstBaseSrc* base = GST_BASE_SRC(src);
    GstCaps* current = gst_pad_get_current_caps(GST_BASE_SRC_PAD(base));
    if (current) {
        gst_caps_unref(current);
        return true;
    }
    const std::optional<GstVideoInfo> info = camera.videoInfo();
    GstCaps* caps = gst_video_info_to_caps(&*info);
    const bool set = gst_base_src_set_caps(base, caps);
    if (!set) {
        gchar* text = gst_caps_to_string(caps);
        GST_ELEMENT_ERROR(src, CORE, NEGOTIATION,
                          ("downstream takes none of the camera's frames (%s)", text), (nullptr));
        g_free(text);
    }
    gst_caps_unref(caps);
    return set;
}

gboolean srcUnlock(GstBaseSrc* base) {
    LxcamSrcState& state = *asSrc(base)->state;
    std::lock_guard<std::mutex> lock(state.m_lock);
    if (state.m_camera)
        state.m_camera->setFlushing(true);
    return TRUE;
}

gboolean srcUnlockStop(GstBaseSrc* base) {
    LxcamSrcState& state = *asSrc(base)->state;
    std::lock_guard<std::mutex> lock(state.m_lock);
    if (state.m_camera)
        state.m_camera->setFlushing(false);
    return TRUE;
}

// The grab starts with the first buffer asked for, in PLAYING: no frame is dropped while the
// pipeline prerolls. Then the next frame, however long it takes to come.
GstFlowReturn srcCreate(GstPushSrc* push, GstBuffer** buffer) {
    GstLxcamSrc* src = asSrc(push);
    SourceCamera* camera = src->state->m_camera.get();
    if (!camera->started()) {
        SourceError error;
        if (!camera->start(&error)) {
            postError(src, error);
            return GST_FLOW_ERROR;
        }
    }
    QString why;
    switch (camera->next(buffer, &why)) {
        case SourceCamera::Next::Frame:
            if (setFirstCaps(src, *camera))
                return GST_FLOW_OK;
            gst_buffer_unref(*buffer);
            *buffer = nullptr;
            return GST_FLOW_NOT_NEGOTIATED;
        case SourceCamera::Next::Flushing:
            return GST_FLOW_FLUSHING;
        case SourceCamera::Next::Unsupported:
            postError(src, {SourceError::Negotiation, why});
            return GST_FLOW_NOT_NEGOTIATED;
        case SourceCamera::Next::Lost:
            break;
    }
    const QByteArray text = why.toUtf8();
    GST_ELEMENT_ERROR(src, RESOURCE, READ, ("%s", text.constData()), (nullptr));
    return GST_FLOW_ERROR;
}

void srcSetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    GstLxcamSrc* src = asSrc(object);
    LxcamSrcState& state = *src->state;
    QStringList refusals;
    {
        std::lock_guard<std::mutex> lock(state.m_lock);
        if (!state.m_properties.set(id, value)) {
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            return;
        }
        if (state.m_camera)
            refusals = state.m_properties.apply(id, *state.m_camera);
    }
    warnRefusals(src, refusals);
}

void srcGetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    LxcamSrcState& state = *asSrc(object)->state;
    if (id == lxcam::gst::kStatsProperty) {
        g_value_take_boxed(value, statsStructure(currentStats(state)));
        return;
    }
    std::lock_guard<std::mutex> lock(state.m_lock);
    if (!state.m_properties.get(id, value))
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
}

void srcFinalize(GObject* object) {
    GstLxcamSrc* src = asSrc(object);
    delete src->state;
    src->state = nullptr;
    G_OBJECT_CLASS(gst_lxcam_src_parent_class)->finalize(object);
}

}  // namespace

static void gst_lxcam_src_class_init(GstLxcamSrcClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(lxcam_src_debug, "lxcamsrc", 0, "lxCam camera source");
    object->set_property = srcSetProperty;
    object->get_property = srcGetProperty;
    object->finalize = srcFinalize;
    lxcam::gst::installProperties(object);
    gst_element_class_set_static_metadata(
        element, "lxCam camera source", "Source/Video",
        "Frames of a camera of an lxCam camera module (such as lxCam_140), copied once as "
        "they arrive",
        "lxCam developer <dev@lxcam.example.org>");
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    base->start = srcStart;
    base->stop = srcStop;
    base->get_caps = srcGetCaps;
    base->query = srcQuery;
    base->negotiate = srcNegotiate;
    base->unlock = srcUnlock;
    base->unlock_stop = srcUnlockStop;
    GST_PUSH_SRC_CLASS(klass)->create = srcCreate;
}

static void gst_lxcam_src_init(GstLxcamSrc* src) {
    src->state = new LxcamSrcState;
    GstBaseSrc* base = GST_BASE_SRC(src);
    gst_base_src_set_live(base, TRUE);
    gst_base_src_set_format(base, GST_FORMAT_TIME);
    gst_pad_add_probe(GST_BASE_SRC_PAD(base), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                      onDownstreamEvent, src, nullptr);
}
