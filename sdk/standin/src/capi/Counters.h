#pragma once
// Running totals behind MvSim_GetCounters, fed by the gates and the C operations.

#include <atomic>
#include <cstdint>

namespace mvsim::capi {

struct Counters {
    std::atomic<uint64_t> framesDelivered{0};
    std::atomic<uint64_t> framesDropped{0};
    std::atomic<uint64_t> triggersReceived{0};
    std::atomic<uint64_t> incompleteOfClosedSessions{0};
    std::atomic<uint32_t> callbacksRunning{0};
};

// Never destroyed: stream threads may still count while the process exits.
Counters& counters();

}  // namespace mvsim::capi
