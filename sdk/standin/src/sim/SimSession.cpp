#include "SimSession.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "ProcessLock.h"
#include "QuietThread.h"

namespace mvsim::sim {

namespace {

class SimSession : public Session {
public:
    SimSession(std::shared_ptr<Stream> stream, std::shared_ptr<World> world,
               std::unique_ptr<ProcessLock> processLock)
        : m_stream(std::move(stream)),
          m_world(std::move(world)),
          m_camera(m_stream->camera()),
          m_model(m_camera.model),
          m_processLock(std::move(processLock)) {}

    ~SimSession() override {
        {
            std::lock_guard<std::mutex> lock(m_world->lock);
            auto& open = m_world->open;
            open.erase(std::remove(open.begin(), open.end(), m_stream), open.end());
            m_camera.line->disconnect(*m_stream);
        }
        {
            std::lock_guard<std::mutex> lock(m_camera.lock);
            m_stream->quit();
            // Other processes first: a handle of this one that opens the camera as soon as it is
            // free here must not find its lock file still locked by this session.
            m_processLock.reset();
            m_model.held = false;
        }
        // Ended from inside the sink: the thread is this one, and it leaves the loop once the
        // sink returns, still owning the stream.
        if (m_stream->thread.get_id() == std::this_thread::get_id()) {
            m_stream->thread.detach();
        } else {
            m_stream->thread.join();
        }
    }

    int width(uint32_t& value) override {
        // The description is read without the camera's lock, here and by the stream's thread while
        // delivering, so it must not change during a session.
        value = m_model.description.width;
        return MV_OK;
    }
    int height(uint32_t& value) override {
        value = m_model.description.height;
        return MV_OK;
    }
    int pixelType(uint32_t& value) override {
        value = m_model.description.pixelType;
        return MV_OK;
    }

    int setEnum(const std::string& feature, uint32_t value) override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        bool changed = false;
        const int r = m_model.setEnum(feature, value, changed);
        // The thread may be asleep until a time worked out from the old settings; this wakes it to
        // ask the model for its next step again.
        if (changed)
            m_stream->triggerSettingsChanged();
        return r;
    }

    int command(const std::string& feature) override {
        if (feature != "TriggerSoftware")
            return MVSIM_E_FEATURE;
        std::lock_guard<std::mutex> lock(m_camera.lock);
        m_stream->trigger(kTriggerSoftware);
        return MV_OK;
    }

    int setExposureAuto(uint32_t mode) override {
        return locked([&] { return m_model.setExposureAuto(mode); });
    }
    int setBalanceWhiteAuto(uint32_t mode) override {
        return locked([&] { return m_model.setBalanceWhiteAuto(mode); });
    }
    int exposureRange(MvFloatValue& value) override {
        return locked([&] {
            m_model.exposureRange(value);
            return MV_OK;
        });
    }
    int gainRange(MvFloatValue& value) override {
        return locked([&] {
            m_model.gainRange(value);
            return MV_OK;
        });
    }
    int setExposure(float value) override {
        return locked([&] { return m_model.setExposure(value); });
    }
    int setGain(float value) override {
        return locked([&] { return m_model.setGain(value); });
    }
    int setBalanceRatio(Channel channel, uint32_t value) override {
        return locked([&] {
            m_model.setBalanceRatio(static_cast<int>(channel), value);
            return MV_OK;
        });
    }

    int startStream(FrameSink sink) override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        if (m_stream->model().streaming())
            return MVSIM_E_STATE;
        m_stream->start(std::move(sink));
        return MV_OK;
    }
    // Never waits: frames already on their way end at the caller's gate.
    int stopStream() override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        if (!m_stream->model().streaming())
            return MVSIM_E_STATE;
        m_stream->stop();
        return MV_OK;
    }

    bool idle() override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        return m_stream->idle();
    }

    uint64_t incompleteFrames() const override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        return m_stream->model().stats().framesIncomplete;
    }
    void streamStats(MvSimStreamStats& stats) const override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        stats = m_stream->model().stats();
    }
    int64_t lostAtMs() const override { return m_stream->model().lostAtMs(); }

private:
    template <class Fn>
    int locked(Fn&& fn) {
        // The mutex is not recursive: fn must go straight to the model and not call a session
        // method that locks.
        std::lock_guard<std::mutex> lock(m_camera.lock);
        return fn();
    }

    // Must stay declared before m_camera, and m_camera before m_model: members are initialised in
    // this order, and each of the three is reached through the one before.
    const std::shared_ptr<Stream> m_stream;
    const std::shared_ptr<World> m_world;
    SimCamera& m_camera;   // owned by the stream
    CameraModel& m_model;  // the camera's, guarded by its lock
    std::unique_ptr<ProcessLock> m_processLock;
};

}  // namespace

// Marks the camera held by a session of this process (MV_OK), or tells status() why it cannot
// be and answers the result.
int SimDevice::hold() {
    // Testing and setting held under one lock lets just one of two simultaneous opens through.
    // Vanished is tested first, so a camera both gone and held is refused as not answering.
    std::lock_guard<std::mutex> lock(m_camera->lock);
    if (m_camera->model.vanished) {
        status().refuse(MVSIM_REFUSAL_NOT_ANSWERING, "not answering");
        return MVSIM_E_NO_ANSWER;
    }
    if (m_camera->model.held) {
        status().refuse(MVSIM_REFUSAL_OTHER_HANDLE, "held by another handle of this process");
        return MVSIM_E_ACCESS;
    }
    m_camera->model.held = true;
    return MV_OK;
}

void SimDevice::release() {
    std::lock_guard<std::mutex> lock(m_camera->lock);
    m_camera->model.held = false;
}

// The camera's lock file, so that no other process holds it meanwhile; a refusal is told to
// status().
bool SimDevice::takeProcessLock(std::unique_ptr<ProcessLock>& processLock) {
    const MvSimDevice& d = m_camera->model.description;
    pid_t holder = 0;
    std::string why;
    const auto outcome =
        ProcessLock::take(fieldText(d.model, sizeof(d.model)),
                          fieldText(d.serial, sizeof(d.serial)), processLock, holder, why);
    if (outcome == ProcessLock::Outcome::Taken)
        return true;
    if (outcome == ProcessLock::Outcome::Held) {
        status().refuse(MVSIM_REFUSAL_OTHER_PROCESS,
                        holder != 0 ? "held by another process (pid " + std::to_string(holder) + ")"
                                    : std::string("held by another process"),
                        static_cast<uint32_t>(holder));
    } else {
        status().refuse(MVSIM_REFUSAL_LOCK_FOLDER, why);
    }
    return false;
}

int SimDevice::open(std::unique_ptr<Session>& session) {
    if (const int held = hold(); held != MV_OK)
        return held;
    std::unique_ptr<ProcessLock> processLock;
    if (!takeProcessLock(processLock)) {
        release();
        return MVSIM_E_ACCESS;
    }
    std::shared_ptr<Stream> stream;
    int refused = MV_OK;
    try {
        stream = std::make_shared<Stream>(m_camera, m_world, SteadyClock::instance());
        stream->thread = startQuietThread([stream] { stream->run(); });
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "MvCameraControl stand-in: no memory for the frames of %s\n",
                     m_camera->model.serial().c_str());
        refused = MVSIM_E_PARAMETER;
    } catch (const std::system_error&) {
        refused = MVSIM_E_STATE;
    }
    if (refused != MV_OK) {
        release();
        return refused;
    }
    {
        std::lock_guard<std::mutex> lock(m_world->lock);
        m_world->open.push_back(stream);
        m_camera->line->connect(*stream);
    }
    session = std::make_unique<SimSession>(std::move(stream), m_world, std::move(processLock));
    return MV_OK;
}

}  // namespace mvsim::sim
