#pragma once

// What a station's matcher makes of the frames: which frames of the cameras answer which
// trigger, the sets that are complete (every camera answered the trigger) and those that are
// not, and how far apart the frames of one set arrived.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "IntervalStats.h"
#include "StopReason.h"

namespace lxcam {

// One frame of a camera: the trigger number its stamp carries (none when the camera stamps
// none), and when it arrived.
struct StationAnswer {
    std::optional<std::uint32_t> trigger;
    std::int64_t arrivalNs = 0;
};

struct IncompleteSet {
    std::int64_t trigger = 0;  // 1 for the first the tool sent
    QStringList missing;       // the cameras that did not answer it
};

struct StationReport {
    int cameras = 0;
    std::optional<std::int64_t> triggers;  // none in free run
    std::int64_t completeSets = 0;
    std::int64_t incompleteSets = 0;
    std::vector<IncompleteSet> firstIncomplete;  // at most kShownIncompleteSets
    std::optional<IntervalStats> spread;         // arrival spread within the complete sets
    std::optional<QString> lostCamera;
    // What ended the station's run (each camera's summary has the camera's own reason).
    std::optional<StopReason> stopReason;
};

constexpr std::size_t kShownIncompleteSets = 10;

}  // namespace lxcam
