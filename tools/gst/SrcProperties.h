#pragma once

#include <glib-object.h>

#include <QString>
#include <QStringList>
#include <cstdint>

#include "SourceCamera.h"

namespace lxcam::gst {

// lxcamsrc's property ids, in the order gst-inspect-1.0 shows them.
enum SrcProperty : guint {
    kCameraProperty = 1,
    kModuleProperty,
    kPluginsProperty,
    kFamilyProperty,
    kModeProperty,
    kTriggerRateProperty,
    kLineRateProperty,
    kExposureProperty,
    kGainProperty,
    kWhiteBalanceProperty,
    kQueueProperty,
    kStatsProperty,
};

void installProperties(GObjectClass* klass);

// The values of lxcamsrc's properties. The camera's own properties (exposure, gain, white
// balance) are applied when the camera opens and again whenever they change while it is open;
// the others are read at the next opening.
class SrcProperties {
public:
    bool set(guint id, const GValue* value);
    bool get(guint id, GValue* value) const;
    const SourceSettings& source() const { return m_source; }
    // The refusals, in lxcam's words, of what the camera did not take.
    QStringList applyAll(SourceCamera& camera) const;
    QStringList apply(guint id, SourceCamera& camera) const;

private:
    SourceSettings m_source;
    std::int32_t m_exposure = -1;  // -1: as the camera has it
    std::int32_t m_gain = -1;
    QString m_whiteBalance;  // "r,g,b"; empty: as the camera has it
};

}  // namespace lxcam::gst
