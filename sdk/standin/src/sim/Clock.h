#pragma once
// The camera's clock. The simulated camera reads time only through this interface, so that its
// timing can be driven by hand; in the stand-in it is the machine's monotonic clock, which is
// also the clock of the device timestamps that frames carry.

#include <chrono>

namespace mvsim::sim {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    // The one the stand-in's cameras run on.
    static const SteadyClock& instance() {
        static const SteadyClock clock;
        return clock;
    }
};

}  // namespace mvsim::sim
