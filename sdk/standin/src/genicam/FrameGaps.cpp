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
    if (!started_) {
        if (id != 0)
            restartAt(id);
        return;
    }
    if (id == 0) {
        ++unplaced_;
        return;
    }
    uint64_t steps = 0;
    if (restartSeen_) {
        restartSeen_ = false;
        if (forwardOf(restart_, id, steps) && steps < kWindow) {
            settled_ += holes();
            restartAt(restart_);
        }
    }
    if (forwardOf(newest_, id, steps)) {
        advance(steps);
        newest_ = id;
        return;
    }
    if (steps >= kWindow) {
        // The camera's count restarted, or a buffer far behind; which one, the next id tells.
        restartSeen_ = true;
        restart_ = id;
        ++unplaced_;
        return;
    }
    const uint64_t bit = uint64_t{1} << steps;
    if (steps < known_ && !(came_ & bit))
        came_ |= bit;  // late, but here
    else
        ++unplaced_;  // an id that went by already: the buffer kept it from an earlier frame
}

// The ids of this stream short of the newest that have not come.
uint64_t FrameGaps::gaps() const {
    return settled_ + holes();
}

uint64_t FrameGaps::holes() const {
    const uint64_t ours = known_ >= kWindow ? ~uint64_t{0} : (uint64_t{1} << known_) - 1;
    return std::bitset<kWindow>(~came_ & ours).count();
}

// The newest id moves steps ids on: the ids skipped are filled by the buffers that told no id
// since, oldest first; what leaves the window stays counted.
void FrameGaps::advance(uint64_t steps) {
    if (steps > kWindow) {
        // Every id of the window leaves it, and so do the skipped ids but the last kWindow.
        const uint64_t away = steps - kWindow;
        const uint64_t filled = std::min(unplaced_, away);
        settled_ += holes() + (away - filled);
        unplaced_ -= filled;
        came_ = 0;
        known_ = 0;
        steps = kWindow;
    }
    for (; steps > 0; --steps) {
        if (known_ == kWindow && !(came_ >> (kWindow - 1) & 1u))
            ++settled_;
        known_ = std::min(known_ + 1, kWindow);
        came_ <<= 1;
        if (steps == 1) {
            came_ |= 1u;
        } else if (unplaced_ > 0) {
            --unplaced_;
            came_ |= 1u;
        }
    }
    unplaced_ = 0;
}

void FrameGaps::restartAt(uint64_t id) {
    started_ = true;
    newest_ = id;
    came_ = 1;
    known_ = 1;
    unplaced_ = 0;
}

}  // namespace mvsim::genicam
