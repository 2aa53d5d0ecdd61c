#include "StationMatcher.h"

#include <algorithm>

#include "IntervalStats.h"

namespace lxcam {

namespace {

constexpr std::int64_t kNone = -1;

}  // namespace

// Everything the SDK's threads touch is made here, on the tool's thread, once.
StationMatcher::StationMatcher(QStringList keys)
    : m_keys(std::move(keys)),
      m_bases(static_cast<std::size_t>(m_keys.size()), 0),
      m_frames(static_cast<std::size_t>(m_keys.size()), 0),
      m_arrivals(static_cast<std::size_t>(kWindow) * static_cast<std::size_t>(m_keys.size()),
                 kNone),
      m_answered(static_cast<std::size_t>(kWindow), 0) {
    m_firstIncomplete.reserve(kShownIncompleteSets);
    m_spreads.reserve(kMaxStoredIntervals);
}

void StationMatcher::setBase(std::size_t camera, std::uint32_t base) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bases[camera] = base;
}

void StationMatcher::fired(std::int64_t rounds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fired = rounds;
}

// The trigger a frame answers: the one its stamp names, so that a missed trigger or a late
// frame cannot shift the others; a frame without a stamp is taken in order. The first frame
// for a trigger counts.
void StationMatcher::add(std::size_t camera, const StationAnswer& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::int64_t nth = ++m_frames[camera];
    // Modulo 2^32, as the stamp wraps.
    const std::int64_t round =
        answer.trigger ? std::uint32_t(*answer.trigger - m_bases[camera]) : nth;
    if (round < m_low)
        return;  // a stamp of no trigger of the grab (0), or of a set already counted
    if (round >= m_low + kWindow) {
        // A stamp beyond the rounds sent answers none of them; else the window moves on.
        if (round > m_fired)
            return;
        closeBelow(round - kWindow + 1);
    }
    std::int64_t& at = slot(round)[camera];
    if (at != kNone)
        return;
    at = answer.arrivalNs;
    if (m_answered[index(round)]++ == 0)
        ++m_open;
}

// Counts every set below round, in trigger order; the window starts there.
void StationMatcher::closeBelow(std::int64_t round) {
    const std::int64_t heldUpTo = m_low + kWindow;  // the sets below this one are in the window
    for (std::int64_t r = m_low; r < round; ++r) close(r, r < heldUpTo);
    m_low = std::max(m_low, round);
}

// A set is complete when every camera answered its trigger; its spread is from its first
// frame's arrival to its last's.
void StationMatcher::close(std::int64_t round, bool held) {
    const std::size_t cameras = static_cast<std::size_t>(m_keys.size());
    std::int64_t* at = held ? slot(round) : nullptr;
    const std::int32_t answered = held ? m_answered[index(round)] : 0;
    if (answered > 0)
        --m_open;
    if (answered == static_cast<std::int32_t>(cameras)) {
        std::int64_t spread = 0;
        if (cameras > 0) {
            const auto [first, last] = std::minmax_element(at, at + cameras);
            spread = *last - *first;
        }
        if (m_complete == 0 || spread < m_minSpread)
            m_minSpread = spread;
        if (m_complete == 0 || spread > m_maxSpread)
            m_maxSpread = spread;
        if (m_spreads.size() < kMaxStoredIntervals)
            m_spreads.push_back(spread);
        m_spreadHistogram.add(spread);
        ++m_complete;
    } else {
        ++m_incomplete;
        if (m_firstIncomplete.size() < kShownIncompleteSets) {
            IncompleteSet set{round, {}};
            for (std::size_t c = 0; c < cameras; ++c) {
                if (!at || at[c] == kNone)
                    set.missing << m_keys[static_cast<int>(c)];
            }
            m_firstIncomplete.push_back(std::move(set));
        }
    }
    if (held) {
        std::fill(at, at + cameras, kNone);
        m_answered[index(round)] = 0;
    }
}

StationReport StationMatcher::report(std::optional<std::int64_t> triggers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    StationReport report;
    report.cameras = static_cast<int>(m_keys.size());
    report.triggers = triggers;
    if (!triggers)
        return report;
    closeBelow(*triggers + 1);
    report.completeSets = m_complete;
    report.incompleteSets = m_incomplete;
    report.firstIncomplete = m_firstIncomplete;
    if (m_complete > 0)
        report.spread = intervalStats(m_spreads, m_spreadHistogram, m_minSpread, m_maxSpread);
    return report;
}

std::int64_t StationMatcher::openSets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

}  // namespace lxcam
