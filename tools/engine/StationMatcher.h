#pragma once

// A station's sets matched while the frames come, in memory that does not grow with the run:
// a fixed window of the latest triggers holds the frames of the sets still open; a set is
// counted once it leaves the window or the grab ends, and only its figures stay.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "IntervalHistogram.h"
#include "StationSets.h"

namespace lxcam {

class StationMatcher {
public:
    // Triggers whose sets are held open at once. A camera's frame that comes after a frame of
    // a trigger this many later answers no set any more (at 10 kHz, 3 s behind the others).
    static constexpr std::int64_t kWindow = std::int64_t{1} << 15;

    explicit StationMatcher(QStringList keys);

    // The number camera's trigger source carried before the grab's first trigger; set before
    // the first trigger.
    void setBase(std::size_t camera, std::uint32_t base);
    // The rounds the tool has sent, the one going out now included.
    void fired(std::int64_t rounds);
    // On the SDK's thread: one frame of a camera, in its arrival order. Takes no memory but
    // the names of the cameras missing from the first kShownIncompleteSets incomplete sets.
    void add(std::size_t camera, const StationAnswer& answer);
    // Once the cameras stopped: every set up to the triggers sent.
    StationReport report(std::optional<std::int64_t> triggers);

    // The sets that hold frames and are not counted yet: at most kWindow.
    std::int64_t openSets() const;

private:
    std::int64_t* slot(std::int64_t round) {
        return m_arrivals.data() + index(round) * static_cast<std::size_t>(m_keys.size());
    }
    static std::size_t index(std::int64_t round) {
        return static_cast<std::size_t>(round % kWindow);
    }
    void closeBelow(std::int64_t round);
    void close(std::int64_t round, bool held);

    const QStringList m_keys;
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_bases;
    std::vector<std::int64_t> m_frames;  // per camera: its frames so far
    // Per window slot: each camera's arrival for that trigger (kNone: none yet), and how many.
    std::vector<std::int64_t> m_arrivals;
    std::vector<std::int32_t> m_answered;
    std::int64_t m_low = 1;  // the oldest trigger still open
    std::int64_t m_fired = 0;
    std::int64_t m_open = 0;
    // Counted so far.
    std::int64_t m_complete = 0;
    std::int64_t m_incomplete = 0;
    std::vector<IncompleteSet> m_firstIncomplete;
    std::vector<std::int64_t> m_spreads;  // the first ones, for an exact median of a short run
    IntervalHistogram m_spreadHistogram;  // every one
    std::int64_t m_minSpread = 0;
    std::int64_t m_maxSpread = 0;
};

}  // namespace lxcam
