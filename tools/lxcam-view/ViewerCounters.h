#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <optional>

namespace lxcam {
class StandInControl;
}

namespace lxview {

class FrameMailbox;

// What the SDK stand-in tells about one camera beyond the module's fields. Each figure is
// empty when the SDK in use cannot tell it (the maker's SDK tells none).
struct StandInFigures {
    std::optional<std::uint64_t> triggersMissed;
    std::optional<std::uint64_t> framesIncomplete;
    std::optional<std::uint64_t> packetsMissing;
    std::optional<std::uint64_t> underruns;
    bool lost = false;
};

// What the window counts, for the status pane and for --report.
// With no camera open, the figures of the session last closed.
struct ViewerCounters {
    std::int64_t received = 0;   // frames OnImageReady saw in the session
    std::int64_t displayed = 0;  // frames copied and shown
    double fps = 0;              // over the last second or so
    double sessionFps = 0;       // first to latest frame of the session
    std::optional<std::uint64_t> triggersMissed;
    std::optional<std::uint64_t> framesIncomplete;
    std::optional<std::uint64_t> packetsMissing;
    std::optional<std::uint64_t> underruns;
    bool lost = false;
};

StandInFigures figuresOf(const lxcam::StandInControl& control, const QString& key);
StandInFigures figuresSince(StandInFigures now, const StandInFigures& baseline);
QString figureText(const std::optional<std::uint64_t>& value);

// The window's figures over one session after another: frames displayed, the rate over the
// last second, and the stand-in's figures as this session's share; the last session's figures
// stay once it is closed.
class SessionCounting {
public:
    // A camera just opened, with the stand-in's figures at that moment.
    void begin(const StandInFigures& baseline);
    void countDisplayed() { ++m_displayed; }
    // At each status refresh, with the frames received so far: the rate once a second.
    void tick(std::int64_t received);
    double fps() const { return m_fps; }
    // The figures of the open session, from its mailbox and the stand-in's figures now.
    ViewerCounters open(const FrameMailbox& box, const StandInFigures& now, bool lost) const;
    // The session has closed with these figures; they stay until the next begin().
    void close(const ViewerCounters& last) { m_closed = last; }
    ViewerCounters closed(bool lost) const;

private:
    ViewerCounters m_closed;    // the figures of the session last closed
    StandInFigures m_baseline;  // the stand-in's figures when this session opened
    std::int64_t m_displayed = 0;
    std::int64_t m_fpsBase = 0;
    double m_fps = 0;
    QElapsedTimer m_fpsClock;
};

}  // namespace lxview
