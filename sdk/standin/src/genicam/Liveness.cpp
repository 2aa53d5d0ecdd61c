#include "Liveness.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Gvcp.h"
#include "Provider.h"
#include "QuietThread.h"
#include "SerialWorker.h"

namespace mvsim::genicam {

namespace {

// With readRegister's three tries of 200 ms, a camera that stops answering is marked lost at
// most about 0.85 s after its last answer, or about 0.95 s after its last complete frame.
constexpr std::chrono::milliseconds kProbeInterval{250};
// A frame newer than this, and new since the last look, spares the camera the question.
constexpr std::chrono::microseconds kRecentFrame{100000};

// The two threads below (the watchdog's and the undertaker's) are made on first use and live as
// long as the process: none of them ends while the process exits, when the leak checker of a
// sanitizer build walks the threads.

// Asks every watched camera in turn.
class Watchdog {
public:
    static Watchdog& instance() {
        static Watchdog* const w = new Watchdog;
        return *w;
    }
    void add(const std::shared_ptr<Watch::Entry>& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        if (!m_started) {
            m_started = true;
            startQuietThread([this] { run(); }).detach();
        }
    }

private:
    void run();
    std::mutex m_mutex;
    std::vector<std::weak_ptr<Watch::Entry>> m_entries;
    bool m_started = false;
};

// Runs the jobs of releaseUnwaited on a serial worker, one after the other, each once it has waited
// kGrace. A process that exits meanwhile leaves them undone and does not release what they
// hold: its end frees all anyway, and the threads Aravis ends in a teardown would otherwise end
// while a sanitizer's leak check walks the threads. So the worker is never shut down, and a job
// stays in m_pending until it has run: what it holds is the undertaker's, which lives as long as
// the process, also when the exit leaves it undone (the leak checker then sees it still owned).
class Undertaker {
public:
    static Undertaker& instance() {
        static Undertaker* const u = new Undertaker;
        return *u;
    }
    void post(std::function<void()> job) {
        const auto due = std::chrono::steady_clock::now() + kGrace;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_hooked) {
                m_hooked = true;
                std::atexit([] { instance().exiting(); });
            }
            m_pending.push_back(std::move(job));
        }
        // The worker runs its jobs in the order they were posted, so the job it takes is the
        // one this post added.
        m_worker.post([this, due] {
            if (!waitOutGrace(due))
                return;
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                next = std::move(m_pending.front());
                m_pending.pop_front();
            }
            next();
        });
    }

private:
    static constexpr std::chrono::milliseconds kGrace{500};

    void exiting() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_exiting = true;
        }
        m_wake.notify_all();
    }
    // Until due; false once the process exits.
    bool waitOutGrace(std::chrono::steady_clock::time_point due) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_until(lock, due, [this] { return m_exiting; });
        return !m_exiting;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_hooked = false;
    bool m_exiting = false;
    std::deque<std::function<void()>> m_pending;  // posted, not run yet
    SerialWorker m_worker;
};

}  // namespace

struct Watch::Entry {
    uint32_t address;
    std::shared_ptr<Loss> loss;
    std::atomic<bool> ended{false};
    uint64_t framesSeen = 0;  // the watchdog's own: loss->framesArrived() at its last look
};

namespace {

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void Watchdog::run() {
    for (;;) {
        std::this_thread::sleep_for(kProbeInterval);
        std::vector<std::shared_ptr<Watch::Entry>> live;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::vector<std::weak_ptr<Watch::Entry>> kept;
            for (const auto& weak : m_entries) {
                if (auto entry = weak.lock()) {
                    if (!entry->ended.load() && !entry->loss->lost()) {
                        live.push_back(entry);
                        kept.push_back(weak);
                    }
                }
            }
            m_entries.swap(kept);
        }
        for (const auto& entry : live) {
            // A camera streaming to this session answers by its frames: each probe costs the
            // process more than a frame's handling does, and a camera that drops its controller
            // also stops its streams. Only a frame from just before the look counts, so that a
            // camera gone since is still asked at once; incomplete frames do not count, as a
            // stream that stops in the middle of a frame ends it incomplete after the camera has
            // gone. The count guards against a wall clock set back.
            const uint64_t frames = entry->loss->framesArrived();
            const bool fresh = frames != entry->framesSeen;
            entry->framesSeen = frames;
            if (fresh) {
                const int64_t age = nowUs() - entry->loss->lastFrameUs();
                if (age >= 0 && age < kRecentFrame.count())
                    continue;
            }
            // A session that ended meanwhile has given control back: not a loss.
            if (!answers(entry->address) && !entry->ended.load())
                entry->loss->mark();
        }
    }
}

void Loss::mark() {
    int64_t expected = 0;
    if (!m_at.compare_exchange_strong(expected, DeviceStatus::nowMs(), std::memory_order_acq_rel))
        return;
    // Through the lock, so that a waiter between its test and its wait is not passed by.
    settle([] {});
}

bool answers(uint32_t address) {
    uint32_t privilege = 0;
    return readRegister(address, kControlPrivilegeRegister, privilege) && (privilege & 0x3u) != 0;
}

Watch::Watch(uint32_t address, std::shared_ptr<Loss> loss) : m_entry(std::make_shared<Entry>()) {
    m_entry->address = address;
    m_entry->loss = std::move(loss);
    Watchdog::instance().add(m_entry);
}

Watch::~Watch() {
    m_entry->ended.store(true);
}

void releaseUnwaited(std::function<void()> job) {
    Undertaker::instance().post(std::move(job));
}

}  // namespace mvsim::genicam
