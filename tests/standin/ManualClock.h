#pragma once
// The camera model's clock, moved by hand: the model tests step sensor timing and trigger lines
// through time without threads or sleeping.

#include "sim/Clock.h"

namespace mvsim::sim {

class ManualClock : public Clock {
public:
    TimePoint now() const override { return m_now; }
    void advance(Duration d) { m_now += d; }
    void set(TimePoint t) { m_now = t; }

private:
    TimePoint m_now{std::chrono::hours(1000)};  // far from the clock's zero
};

}  // namespace mvsim::sim
