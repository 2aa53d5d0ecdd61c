#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "contract/CameraSettings.h"
#include "host/FrameQueue.h"
#include "host/HostCamera.h"
#include "host/StandInControl.h"

namespace lxcam::python {

class Module;
class Frame;

using Clock = std::chrono::steady_clock;

// One opened camera of a module, its frames arriving in a FrameQueue bounded in frames and in
// bytes. Every camera call and every wait runs with the GIL released; camera calls are
// serialised by a lock of their own. Which thread takes which frame is the Python side's
// (lxcam/__init__.py takes its turns); close() wakes every wait at once.
class Camera {
public:
    Camera(std::shared_ptr<Module> module, const std::string& wanted, const std::string& mode,
           std::size_t queue, std::optional<std::uint64_t> queueBytes);
    ~Camera();

    void start();
    void setProperty(const std::string& name, std::int32_t id, std::int64_t value);
    void trigger();
    std::optional<Frame> next(double timeoutSeconds, bool fresh, bool trigger);
    void clear();
    pybind11::dict stats() const;
    void close();
    bool closed() const;

    pybind11::str key() const;
    const std::string& mode() const { return m_modeName; }

    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

private:
    template <typename Call>
    void withCamera(Call&& call);
    void find(const QString& wanted);
    void open();
    bool awaitTurn(std::unique_lock<std::timed_mutex>& turn, Clock::time_point deadline);
    std::optional<Frame> awaitFrame(Clock::time_point deadline);
    [[noreturn]] void raiseClosed() const;
    [[noreturn]] void raiseLost(const StandInControl::Loss& loss) const;

    std::shared_ptr<Module> m_module;
    std::string m_modeName;
    TriggerMode m_mode;
    CameraSettings m_settings;
    FrameQueue m_queue;
    StandInControl m_control;
    mutable std::mutex m_calls;  // camera calls, one at a time
    std::timed_mutex m_turns;    // the frame-taking turns of the threads sharing the camera
    std::unique_ptr<HostCamera> m_camera;
    QString m_key;
    std::int64_t m_startedAtMs = 0;
};

}  // namespace lxcam::python
