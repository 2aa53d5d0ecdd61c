#pragma once
// A thread that runs the jobs posted to it one at a time, in the order they were posted. The
// provider keeps three: the camera calls of each session, the stream teardowns that cannot run
// where they are asked for, and the release of lost cameras.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace mvsim::genicam {

class SerialWorker {
public:
    using Job = std::function<void()>;

    SerialWorker() = default;
    ~SerialWorker() { shutdown(); }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(Job job, Job abandoned = nullptr);
    void drain();
    void shutdown();

private:
    struct Entry {
        Job run;
        Job abandoned;
    };
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake, m_progress;
    std::deque<Entry> m_jobs;
    uint64_t m_posted = 0;    // jobs posted so far
    uint64_t m_finished = 0;  // jobs run or abandoned so far
    bool m_stopping = false;
    std::thread m_thread;  // started by the first post
};

}  // namespace mvsim::genicam
