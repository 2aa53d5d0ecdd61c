#include "FrameGaps.h"

#include <algorithm>
#include <bitset>

namespace mvsim::genicam {

namespace {

// The largest 16-bit block id; the next one is 1.
constexpr uint64_t kTop16 = 65535;

// How far id lies after from (positive) or before it (negative, as magnitude in back), in the
// ids' order. A 16-bit id that passes the top within kWindow of it wrapped; any other id is
// read as it is.
bool forwardOf(uint64_t from, uint64_t id, uint64_t& steps) {
    const uint64_t window = FrameGaps::kWindow;
    if (from <= kTop16 && id <= kTop16 && id != 0) {
        if (from > kTop16 - window && id < window) {
            steps = id + kTop16 - from;
            return true;
        }
        if (from < window && id > kTop16 - window) {
            steps = from + kTop16 - id;
            return false;
        }
    }
    if (id > from) {
        steps = id - from;
        return true;
    }
    steps = from - id;
    return false;
}

}  // namespace

void FrameGaps::arrived(uint64_t id) {
    if (!m_started) {
        if (id != 0)
            restartAt(id);
        return;
    }
    if (id == 0) {
        ++m_unplaced;
        return;
    }
    uint64_t steps = 0;
    if (m_restartSeen) {
        m_restartSeen = false;
        if (forwardOf(m_restart, id, steps) && steps < kWindow) {
            m_settled += holes();
            restartAt(m_restart);
        }
    }
    if (forwardOf(m_newest, id, steps)) {
        advance(steps);
        m_newest = id;
        return;
    }
    if (steps >= kWindow) {
        // The camera's count restarted, or a buffer far behind; which one, the next id tells.
        m_restartSeen = true;
        m_restart = id;
        ++m_unplaced;
        return;
    }
    const uint64_t bit = uint64_t{1} << steps;
    if (steps < m_known && !(m_came & bit))
        m_came |= bit;  // late, but here
    else
        ++m_unplaced;  // an id that went by already: the buffer kept it from an earlier frame
}

// The ids of this stream short of the newest that have not come.
uint64_t FrameGaps::gaps() const {
    return m_settled + holes();
}

uint64_t FrameGaps::holes() const {
    const uint64_t ours = m_known >= kWindow ? ~uint64_t{0} : (uint64_t{1} << m_known) - 1;
    return std::bitset<kWindow>(~m_came & ours).count();
}

// The newest id moves steps ids on: the ids skipped are filled by the buffers that told no id
// since, oldest first; what leaves the window stays counted.
void FrameGaps::advance(uint64_t steps) {
    if (steps > kWindow) {
        // Every id of the window leaves it, and so do the skipped ids but the last kWindow.
        const uint64_t away = steps - kWindow;
        const uint64_t filled = std::min(m_unplaced, away);
        m_settled += holes() + (away - filled);
        m_unplaced -= filled;
        m_came = 0;
        m_known = 0;
        steps = kWindow;
    }
    for (; steps > 0; --steps) {
        if (m_known == kWindow && !(m_came >> (kWindow - 1) & 1u))
            ++m_settled;
        m_known = std::min(m_known + 1, kWindow);
        m_came <<= 1;
        if (steps == 1) {
            m_came |= 1u;
        } else if (m_unplaced > 0) {
            --m_unplaced;
            m_came |= 1u;
        }
    }
    m_unplaced = 0;
}

void FrameGaps::restartAt(uint64_t id) {
    m_started = true;
    m_newest = id;
    m_came = 1;
    m_known = 1;
    m_unplaced = 0;
}

}  // namespace mvsim::genicam
