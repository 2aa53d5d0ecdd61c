#pragma once
// The thread side of a simulated camera: a stream thread per open session that runs the
// camera's StreamModel and hands its frames, rendered into a pool of buffers, to the C layer's
// sink. The camera's lock guards its CameraModel and the StreamModel of its session.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CameraModel.h"
#include "Provider.h"
#include "StreamModel.h"
#include "TriggerLine.h"

namespace mvsim::sim {

class Stream;

// One simulated camera and the lock that guards it.
struct SimCamera {
    SimCamera(const MvSimDevice& description, uint32_t index, std::shared_ptr<TriggerLine> wiredTo)
        : model(description, index), line(std::move(wiredTo)) {}
    std::mutex lock;
    CameraModel model;
    // What input line 0 is wired to; shared with the other cameras of the list on that line.
    // Guarded by World::lock.
    const std::shared_ptr<TriggerLine> line;
};

// What the provider and the open sessions share; outlives the provider while sessions remain.
// Its lock guards the open streams and every trigger line; it is taken before a camera's.
struct World {
    std::atomic<uint64_t> triggersMissed{0};
    std::mutex lock;
    std::vector<std::shared_ptr<Stream>> open;  // each connected to its camera's line
};

// The frame machinery of one open session. The stream thread shares ownership, so a session
// ended from inside the sink leaves the thread a valid object to wind down on.
class Stream : public LineInput {
public:
    // Throws std::bad_alloc for a frame beyond what a camera may make, or when the pool cannot
    // be had.
    Stream(std::shared_ptr<SimCamera> camera, std::shared_ptr<World> world, const Clock& clock);

    SimCamera& camera() { return *m_camera; }
    std::string serial() const { return m_camera->model.serial(); }

    // The following run with camera().lock held.
    StreamModel& model() { return m_model; }
    void start(FrameSink sink);
    void stop();
    void quit();
    void triggerSettingsChanged();
    void trigger(uint32_t source, uint64_t pulse = 0);
    void wake() { m_wake.notify_all(); }
    // The model has nothing to read out and no frame is on its way to the sink.
    bool idle() const { return !m_delivering && m_model.idle(); }

    // A pulse of the camera's line; takes the camera's lock (the line's is held).
    void edge(uint64_t pulse) override;

    void run();
    std::thread thread;  // touched only by the session that owns the stream

private:
    struct Slot {
        std::unique_ptr<unsigned char[]> data;
        bool dirty = true;  // the pattern must be rendered before the slot is used
        bool triggerStamped = false;
    };
    void deliver(const FrameSink& sink, const StreamModel::Step& step, MvFrameOutInfo& info);

    const std::shared_ptr<SimCamera> m_camera;
    const std::shared_ptr<World> m_world;
    // Guarded by the camera's lock.
    StreamModel m_model;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_delivering = false;  // the stream thread is inside the sink, the lock let go
    std::shared_ptr<const FrameSink> m_sink;
    // The stream thread's own.
    size_t m_frameBytes = 0;
    std::vector<Slot> m_pool;
    size_t m_next = 0;
};

}  // namespace mvsim::sim
