#include "SrcProperties.h"

#include <gst/gst.h>

#include "host/HostMessages.h"
#include "host/ModuleOptions.h"

namespace lxcam::gst {

namespace {

constexpr GParamFlags kAtOpening =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
constexpr GParamFlags kAnyTime = static_cast<GParamFlags>(
    G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
constexpr double kMaxRate = 1e6;
constexpr guint kMaxQueue = 4096;

GType modeType() {
    static GType type = 0;
    static const GEnumValue values[] = {
        {static_cast<gint>(TriggerMode::FreeRun), "Frames as the camera makes them", "free-run"},
        {static_cast<gint>(TriggerMode::Software), "A frame per software trigger", "software"},
        {static_cast<gint>(TriggerMode::Hardware), "A frame per pulse of input line 0", "hardware"},
        {0, nullptr, nullptr},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstLxcamSrcMode", values));
    return type;
}

QString stringOf(const GValue* value) {
    return QString::fromUtf8(g_value_get_string(value));
}

void setString(GValue* value, const QString& text) {
    g_value_set_string(value, text.isEmpty() ? nullptr : text.toUtf8().constData());
}

void installStrings(GObjectClass* klass) {
    g_object_class_install_property(
        klass, kCameraProperty,
        g_param_spec_string("camera", "Camera",
                            "The camera: a number from 1 in the order the module lists them, or "
                            "its key \"<model> <serial>\", as lxcam takes it",
                            "1", kAtOpening));
    g_object_class_install_property(
        klass, kModuleProperty,
        g_param_spec_string("module", "Module file",
                            "The camera module file to load (excludes plugins); unset: "
                            "lxCam_<family>.so of the plug-in folder",
                            nullptr, kAtOpening));
    g_object_class_install_property(
        klass, kPluginsProperty,
        g_param_spec_string("plugins", "Plug-in folder",
                            "The folder of lxCam_<family>.so (excludes module); unset: the "
                            "installed plug-in folder",
                            nullptr, kAtOpening));
    g_object_class_install_property(
        klass, kFamilyProperty,
        g_param_spec_int("family", "Camera family", "The camera-family code of the module", 1,
                         G_MAXINT32, kDefaultFamily, kAtOpening));
}

void installGrab(GObjectClass* klass) {
    g_object_class_install_property(
        klass, kModeProperty,
        g_param_spec_enum("mode", "Trigger mode", "How the camera takes its frames", modeType(),
                          static_cast<gint>(TriggerMode::FreeRun), kAtOpening));
    g_object_class_install_property(
        klass, kTriggerRateProperty,
        g_param_spec_double("trigger-rate", "Software trigger rate",
                            "Software triggers per second in mode software; 0: the next one "
                            "once the last one brought its frame",
                            0, kMaxRate, 0, kAtOpening));
    g_object_class_install_property(
        klass, kLineRateProperty,
        g_param_spec_double("line-rate", "Line pulse rate",
                            "Pulses per second of a simulated camera's input line 0 in mode "
                            "hardware; 0: none, the camera's own line triggers it",
                            0, kMaxRate, 0, kAtOpening));
    g_object_class_install_property(
        klass, kQueueProperty,
        g_param_spec_uint("queue", "Queue",
                          "Frames held between the camera's thread and the streaming thread; "
                          "when it is full the oldest is dropped and counted",
                          1, kMaxQueue, 8, kAtOpening));
}

void installCamera(GObjectClass* klass) {
    g_object_class_install_property(
        klass, kExposureProperty,
        g_param_spec_int("exposure", "Exposure time",
                         "In the camera's exposure-time unit; -1: as the camera has it", -1,
                         G_MAXINT32, -1, kAnyTime));
    g_object_class_install_property(
        klass, kGainProperty,
        g_param_spec_int("gain", "Gain", "In the camera's gain unit; -1: as the camera has it", -1,
                         G_MAXINT32, -1, kAnyTime));
    g_object_class_install_property(
        klass, kWhiteBalanceProperty,
        g_param_spec_string("white-balance", "White balance",
                            "The red, green and blue balance ratios, \"r,g,b\"; unset: as the "
                            "camera has them",
                            nullptr, kAnyTime));
    g_object_class_install_property(
        klass, kStatsProperty,
        g_param_spec_boxed("stats", "Statistics",
                           "Frames received, pushed, dropped, incomplete, and the packets the "
                           "incomplete ones missed; also posted as an element message at the "
                           "end of the stream",
                           GST_TYPE_STRUCTURE,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

// The three ratios of "r,g,b"; false unless it is three whole numbers.
bool readRatios(const QString& text, std::int32_t (&ratios)[3]) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        ratios[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

void installProperties(GObjectClass* klass) {
    installStrings(klass);
    installGrab(klass);
    installCamera(klass);
}

bool SrcProperties::set(guint id, const GValue* value) {
    switch (id) {
        case kCameraProperty: {
            const QString camera = stringOf(value);
            m_source.camera = camera.isEmpty() ? QStringLiteral("1") : camera;
            return true;
        }
        case kModuleProperty:
            m_source.module = stringOf(value);
            return true;
        case kPluginsProperty:
            m_source.plugins = stringOf(value);
            return true;
        case kFamilyProperty:
            m_source.family = g_value_get_int(value);
            return true;
        case kModeProperty:
            m_source.mode = static_cast<TriggerMode>(g_value_get_enum(value));
            return true;
        case kTriggerRateProperty:
            m_source.triggerRate = g_value_get_double(value);
            return true;
        case kLineRateProperty:
            m_source.lineRate = g_value_get_double(value);
            return true;
        case kQueueProperty:
            m_source.queue = g_value_get_uint(value);
            return true;
        case kExposureProperty:
            m_exposure = g_value_get_int(value);
            return true;
        case kGainProperty:
            m_gain = g_value_get_int(value);
            return true;
        case kWhiteBalanceProperty:
            m_whiteBalance = stringOf(value);
            return true;
        default:
            return false;
    }
}

bool SrcProperties::get(guint id, GValue* value) const {
    switch (id) {
        case kCameraProperty:
            setString(value, m_source.camera);
            return true;
        case kModuleProperty:
            setString(value, m_source.module);
            return true;
        case kPluginsProperty:
            setString(value, m_source.plugins);
            return true;
        case kFamilyProperty:
            g_value_set_int(value, m_source.family);
            return true;
        case kModeProperty:
            g_value_set_enum(value, static_cast<gint>(m_source.mode));
            return true;
        case kTriggerRateProperty:
            g_value_set_double(value, m_source.triggerRate);
            return true;
        case kLineRateProperty:
            g_value_set_double(value, m_source.lineRate);
            return true;
        case kQueueProperty:
            g_value_set_uint(value, static_cast<guint>(m_source.queue));
            return true;
        case kExposureProperty:
            g_value_set_int(value, m_exposure);
            return true;
        case kGainProperty:
            g_value_set_int(value, m_gain);
            return true;
        case kWhiteBalanceProperty:
            setString(value, m_whiteBalance);
            return true;
        default:
            return false;
    }
}

QStringList SrcProperties::applyAll(SourceCamera& camera) const {
    QStringList refusals;
    for (guint id : {kExposureProperty, kGainProperty, kWhiteBalanceProperty})
        refusals += apply(id, camera);
    return refusals;
}

QStringList SrcProperties::apply(guint id, SourceCamera& camera) const {
    if (id == kExposureProperty && m_exposure >= 0) {
        if (!camera.setProperty(PropExposureTime, m_exposure))
            return {propertyRefusedMessage(QStringLiteral("exposure"), m_exposure)};
    } else if (id == kGainProperty && m_gain >= 0) {
        if (!camera.setProperty(PropGain, m_gain))
            return {propertyRefusedMessage(QStringLiteral("gain"), m_gain)};
    } else if (id == kWhiteBalanceProperty && !m_whiteBalance.isEmpty()) {
        std::int32_t ratios[3] = {};
        if (!readRatios(m_whiteBalance, ratios)) {
            return {QStringLiteral("white-balance wants three whole numbers \"r,g,b\", not '%1'")
                        .arg(m_whiteBalance)};
        }
        const CameraPropertyId ids[3] = {PropBalanceRatioRed, PropBalanceRatioGreen,
                                         PropBalanceRatioBlue};
        const char* names[3] = {"white-balance red", "white-balance green", "white-balance blue"};
        QStringList refusals;
        for (int i = 0; i < 3; ++i) {
            if (!camera.setProperty(ids[i], ratios[i]))
                refusals << propertyRefusedMessage(QString::fromLatin1(names[i]), ratios[i]);
        }
        return refusals;
    }
    return {};
}

}  // namespace lxcam::gst
