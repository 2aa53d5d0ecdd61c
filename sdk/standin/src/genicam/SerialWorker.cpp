#include "SerialWorker.h"

#include <utility>
#include "QuietThread.h"

namespace mvsim::genicam {

// Queues job to run on the worker's thread after every job posted before it; the thread is
// started by the first post. A job must not throw. Its captures are released on the worker's
// thread once it has run, never under the worker's lock.
//
// A job can be abandoned: shutdown() takes the jobs that have not begun yet, and a post after
// shutdown() is abandoned at once. An abandoned job never runs; its abandoned handler (if
// given) runs in its place, on the thread that abandons it, so that whoever waits for the job
// learns that it will never run. Then the job and the handler are released there.
void SerialWorker::post(Job job, Job abandoned) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stopping) {
            m_jobs.push_back({std::move(job), std::move(abandoned)});
            ++m_posted;
            if (!m_thread.joinable())
                m_thread = startQuietThread([this] { loop(); });
            m_wake.notify_one();
            return;
        }
    }
    if (abandoned)
        abandoned();
}

// Returns once every job posted before the call has run or been abandoned. Never call it from
// a job of the same worker: that job is one of those it waits for.
void SerialWorker::drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t target = m_posted;
    m_progress.wait(lock, [&] { return m_finished >= target; });
}

// The shutdown rule: no job starts after shutdown() has begun. The jobs not begun yet are
// abandoned (see post) in the order they were posted, before anything else, so that their
// waiters are answered at once; then the job under way, if any, runs to its end and
// shutdown() waits for it and for the thread. Never call it (nor destroy the worker) from a job
// of the same worker, which would wait for itself. Idempotent; the destructor calls it.
void SerialWorker::shutdown() {
    std::deque<Entry> abandoned;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        abandoned.swap(m_jobs);
        thread = std::move(m_thread);
        m_wake.notify_all();
    }
    for (Entry& entry : abandoned) {
        if (entry.abandoned)
            entry.abandoned();
        entry = Entry{};
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_finished;
        m_progress.notify_all();
    }
    if (thread.joinable())
        thread.join();
}

void SerialWorker::loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;  // stopping, and shutdown() has taken what was left
        Job job = std::move(m_jobs.front().run);
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // the job's captures go here, off the lock
        lock.lock();
        ++m_finished;
        m_progress.notify_all();
    }
}

}  // namespace mvsim::genicam
