#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace lxcam {
class StandInControl;
}

namespace lxview {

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

}  // namespace lxview
