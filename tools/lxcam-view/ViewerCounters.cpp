#include "ViewerCounters.h"

#include "StandInControl.h"

namespace lxview {

// Missed triggers come from the stand-in's counters of all its cameras (the viewer drives one);
// incomplete frames from the camera's own stream where the stand-in keeps them per device.
StandInFigures figuresOf(const lxcam::StandInControl& control, const QString& key) {
    StandInFigures f;
    if (const auto c = control.counters()) {
        f.triggersMissed = c->triggersMissed;
        f.framesIncomplete = c->framesIncomplete;
    }
    if (const auto s = control.streamStats(key)) {
        f.framesIncomplete = static_cast<std::uint64_t>(s->incomplete);
        f.packetsMissing = static_cast<std::uint64_t>(s->missingPackets);
        f.underruns = static_cast<std::uint64_t>(s->underruns);
    }
    f.lost = control.loss(key).has_value();
    return f;
}

// The stand-in counts some figures over all its cameras and its whole life: a session's share
// is what they gained since its baseline. A figure that went down (the stand-in started
// afresh) is kept as it stands.
StandInFigures figuresSince(StandInFigures now, const StandInFigures& baseline) {
    auto since = [](std::optional<std::uint64_t>& value, const std::optional<std::uint64_t>& then) {
        if (value && then && *value >= *then)
            *value -= *then;
    };
    since(now.triggersMissed, baseline.triggersMissed);
    since(now.framesIncomplete, baseline.framesIncomplete);
    since(now.packetsMissing, baseline.packetsMissing);
    since(now.underruns, baseline.underruns);
    return now;
}

QString figureText(const std::optional<std::uint64_t>& value) {
    return value ? QString::number(*value) : QStringLiteral("n/a");
}

}  // namespace lxview
