#include "ViewerCounters.h"

#include <chrono>

#include "FrameMailbox.h"
#include "host/StandInControl.h"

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

void SessionCounting::begin(const StandInFigures& baseline) {
    m_baseline = baseline;
    m_displayed = 0;
    m_closed = {};
    m_fpsBase = 0;
    m_fps = 0;
    m_fpsClock.start();
}

void SessionCounting::tick(std::int64_t received) {
    if (m_fpsClock.isValid() && m_fpsClock.elapsed() >= 1000) {
        m_fps = double(received - m_fpsBase) * 1000.0 / double(m_fpsClock.restart());
        m_fpsBase = received;
    }
}

ViewerCounters SessionCounting::open(const FrameMailbox& box, const StandInFigures& now,
                                     bool lost) const {
    ViewerCounters c;
    c.displayed = m_displayed;
    c.fps = m_fps;
    c.lost = lost;
    c.received = box.received();
    const double span =
        std::chrono::duration<double>(box.lastArrival() - box.firstArrival()).count();
    if (c.received >= 2 && span > 0)
        c.sessionFps = static_cast<double>(c.received - 1) / span;
    const StandInFigures f = figuresSince(now, m_baseline);
    c.triggersMissed = f.triggersMissed;
    c.framesIncomplete = f.framesIncomplete;
    c.packetsMissing = f.packetsMissing;
    c.underruns = f.underruns;
    return c;
}

ViewerCounters SessionCounting::closed(bool lost) const {
    ViewerCounters c = m_closed;
    c.lost = lost;
    return c;
}

}  // namespace lxview
