#pragma once
// Running totals behind MvSim_GetCounters, fed by the gates and the C operations.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mvsim::capi {

// A total that every stream thread adds to for every frame. One shared atomic would bounce its
// cache line between the threads of all cameras and cost each frame more the more cameras
// stream; instead each thread adds to a slot of its own line and a reading sums the slots.
// Unsigned wrap-around keeps the sum exact even where one thread adds and another subtracts.
// A reading is not one instant's value across slots, which a running total does not need.
template <typename T>
class SpreadCounter {
public:
    void fetch_add(T n, std::memory_order order = std::memory_order_seq_cst) {
        m_slots[slotOfThisThread()].value.fetch_add(n, order);
    }
    void fetch_sub(T n, std::memory_order order = std::memory_order_seq_cst) {
        m_slots[slotOfThisThread()].value.fetch_sub(n, order);
    }
    SpreadCounter& operator+=(T n) {
        fetch_add(n);
        return *this;
    }
    SpreadCounter& operator++() {
        fetch_add(1);
        return *this;
    }
    // Only while nothing adds: a reset of the totals.
    SpreadCounter& operator=(T n) {
        for (Slot& s : m_slots) s.value.store(0);
        m_slots[0].value.store(n);
        return *this;
    }
    T load() const {
        T sum = 0;
        for (const Slot& s : m_slots) sum += s.value.load();
        return sum;
    }

private:
    static constexpr std::size_t kSlots = 64;
    struct alignas(64) Slot {
        std::atomic<T> value{0};
    };
    static std::size_t slotOfThisThread() {
        static std::atomic<std::size_t> nextSlot{0};
        thread_local const std::size_t slot =
            nextSlot.fetch_add(1, std::memory_order_relaxed) % kSlots;
        return slot;
    }
    Slot m_slots[kSlots];
};

struct Counters {
    SpreadCounter<uint64_t> framesDelivered;
    SpreadCounter<uint64_t> framesDropped;
    std::atomic<uint64_t> triggersReceived{0};
    std::atomic<uint64_t> incompleteOfClosedSessions{0};
    SpreadCounter<uint32_t> callbacksRunning;
};

// Never destroyed: stream threads may still count while the process exits.
Counters& counters();

}  // namespace mvsim::capi
