#pragma once
// Running totals behind MvSim_GetCounters, fed by the gates and the C operations.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mvsim::capi {

// The totals that every stream thread adds to for every frame. Shared atomics would bounce
// their cache line between the threads of all cameras and cost each frame more the more
// cameras stream; instead each thread adds to a slot of its own, one cache line holding all
// three, and a reading sums the slots. Unsigned wrap-around keeps a sum exact even where one
// thread adds and another subtracts. A reading is not one instant's value across slots, which
// a running total does not need.
struct FrameTotals {
    std::atomic<uint64_t> framesDelivered{0};
    std::atomic<uint64_t> framesDropped{0};
    std::atomic<uint32_t> callbacksRunning{0};
};

class SpreadTotals {
public:
    // This thread's slot, to add to with relaxed order.
    FrameTotals& mine() { return m_slots[slotOfThisThread()].totals; }
    uint64_t framesDelivered() const { return sum(&FrameTotals::framesDelivered); }
    uint64_t framesDropped() const { return sum(&FrameTotals::framesDropped); }
    uint32_t callbacksRunning() const { return sum(&FrameTotals::callbacksRunning); }
    // Only while nothing streams: a reset of the totals. The callbacks running stay counted.
    void resetFrames() {
        for (Slot& s : m_slots) {
            s.totals.framesDelivered.store(0);
            s.totals.framesDropped.store(0);
        }
    }

private:
    static constexpr std::size_t kSlots = 64;
    struct alignas(64) Slot {
        FrameTotals totals;
    };
    template <typename T>
    T sum(std::atomic<T> FrameTotals::*field) const {
        T total = 0;
        for (const Slot& s : m_slots) total += (s.totals.*field).load();
        return total;
    }
    static std::size_t slotOfThisThread() {
        static std::atomic<std::size_t> nextSlot{0};
        thread_local const std::size_t slot =
            nextSlot.fetch_add(1, std::memory_order_relaxed) % kSlots;
        return slot;
    }
    Slot m_slots[kSlots];
};

struct Counters {
    SpreadTotals frames;
    std::atomic<uint64_t> triggersReceived{0};
    std::atomic<uint64_t> incompleteOfClosedSessions{0};
};

// Never destroyed: stream threads may still count while the process exits.
Counters& counters();

}  // namespace mvsim::capi
