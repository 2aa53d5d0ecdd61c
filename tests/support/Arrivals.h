#pragma once
// What arrives from another thread (frames, most often), kept in order, with a wait for the
// n-th: a condition variable bounded generously, so a healthy run never meets the bound on a
// loaded machine and a broken one fails instead of hanging. The frame collectors of every
// layer keep what they see in one of these.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace lxtest {

// Long enough for any healthy run on a busy two-core machine.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(30);

template <typename T>
class Arrivals {
public:
    void add(T item) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed)
                ++m_whileClosed;
            m_items.push_back(std::move(item));
        }
        m_arrived.notify_all();
    }
    // Whether at least n arrived within the timeout.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = kPatience) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] { return m_items.size() >= n; });
    }
    std::vector<T> all() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }
    // Items that arrived while closed was set: none may arrive once a stop or close returned.
    void setClosed(bool closed) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = closed;
    }
    std::size_t whileClosed() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_whileClosed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<T> m_items;
    bool m_closed = false;
    std::size_t m_whileClosed = 0;
};

}  // namespace lxtest
