#include "Camera.h"

#include <QJsonArray>
#include <chrono>
#include <cmath>

#include "Errors.h"
#include "Frame.h"
#include "Module.h"
#include "contract/ICameraObject.h"
#include "host/CameraKey.h"
#include "host/HostMessages.h"
#include "host/MemorySize.h"

namespace lxcam::python {

namespace py = pybind11;

namespace {

// How long a wait runs with the GIL released before it looks at Python's signals (Ctrl-C) and
// at the camera's state again.
constexpr std::chrono::milliseconds kWaitSlice{50};
// The longest wait: a timeout beyond it (inf) waits as long, some thirty years, within what
// the clock can count.
constexpr std::chrono::duration<double> kLongestWait{1e9};

// What is left of a wait until deadline, a slice at most.
Clock::duration slice(Clock::time_point deadline) {
    const Clock::duration left = deadline - Clock::now();
    return std::max(Clock::duration::zero(), std::min<Clock::duration>(left, kWaitSlice));
}

TriggerMode parseMode(const std::string& mode) {
    if (mode == "free-run")
        return TriggerMode::FreeRun;
    if (mode == "software")
        return TriggerMode::Software;
    if (mode == "hardware")
        return TriggerMode::Hardware;
    throw py::value_error("mode must be 'free-run', 'software' or 'hardware', not '" + mode + "'");
}

}  // namespace

// Creates the camera object, finds the camera wanted (a key, or a number from 1 in the order
// cameras() lists) and opens it; start() begins the grab. Raises NoCamera, OpenRefused,
// ModuleNotLoadable (no camera object) or DeviceFileUnusable, each with lxcam's reason; the
// camera object then goes with the members (stopped, closed, deleted). The queue holds queue
// frames and queueBytes bytes at most; without queueBytes, as much as lxcam record's pool
// (a quarter of the memory, at most 1 GiB).
Camera::Camera(std::shared_ptr<Module> module, const std::string& wanted, const std::string& mode,
               std::size_t queue, std::optional<std::uint64_t> queueBytes)
    : m_module(std::move(module)),
      m_modeName(mode),
      m_mode(parseMode(mode)),
      m_queue(queue, queueBytes.value_or(defaultBufferBytes())),
      m_control(m_module->module()) {
    m_settings.eCameraType = static_cast<CameraType>(m_module->family());
    {
        py::gil_scoped_release release;
        m_camera = std::make_unique<HostCamera>(m_module->module(), &m_settings, &m_queue);
    }
    if (!m_camera->get()) {
        raise("ModuleNotLoadable", noCameraObjectMessage(m_module->module().path()),
              py::dict(py::arg("module") = toPython(m_module->module().path())));
    }
    find(QString::fromStdString(wanted));
    open();
}

Camera::~Camera() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(m_calls);
    m_camera.reset();
}

void Camera::find(const QString& wanted) {
    QStringList keys;
    QString deviceError;
    {
        py::gil_scoped_release release;
        keys = m_camera->get()->IEnumCameras();
        deviceError = m_control.deviceFileError();
    }
    m_key = findCameraKey(wanted, keys);
    py::list present;
    for (const QString& key : keys) present.append(toPython(key));
    if (!deviceError.isEmpty()) {
        raise("DeviceFileUnusable", deviceFileMessage(deviceError),
              py::dict(py::arg("reason") = toPython(deviceError), py::arg("cameras") = present));
    }
    if (m_key.isEmpty()) {
        raise("NoCamera", noCameraMessage(wanted),
              py::dict(py::arg("camera") = toPython(wanted), py::arg("cameras") = present));
    }
    m_settings.strCameraKey = m_key;
}

// On the stand-in a refusal comes with its reason (held by another process and its pid, ...).
void Camera::open() {
    bool opened = false;
    std::optional<QString> reason;
    {
        py::gil_scoped_release release;
        const std::int64_t openedAt = epochMs();
        opened = m_camera->open();
        if (!opened)
            reason = m_control.refusalSince(m_key, openedAt);
    }
    if (opened)
        return;
    QString message = openRefusedMessage(m_key);
    if (reason)
        message += QStringLiteral(": the camera is %1").arg(*reason);
    raise("OpenRefused", message,
          py::dict(py::arg("camera") = toPython(m_key),
                   py::arg("refusal") = reason ? py::object(toPython(*reason)) : py::none()));
}

// Runs call(camera) with the GIL released and the camera calls' lock held; raises
// CameraClosed once the camera is closed.
template <typename Call>
void Camera::withCamera(Call&& call) {
    bool open = false;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(m_calls);
        if (m_camera) {
            open = true;
            call(*m_camera);
        }
    }
    if (!open)
        raiseClosed();
}

// Starts the grab in the camera's mode; raises StartRefused.
void Camera::start() {
    bool started = false;
    withCamera([&](HostCamera& cam) {
        started = cam.start(m_mode);
        m_startedAtMs = epochMs();
    });
    if (!started) {
        raise("StartRefused", startRefusedMessage(m_key, QString::fromStdString(m_modeName)),
              py::dict(py::arg("camera") = toPython(m_key), py::arg("mode") = m_modeName));
    }
}

// ISetProperty of id; raises PropertyRefused naming the property as name.
void Camera::setProperty(const std::string& name, std::int32_t id, std::int64_t value) {
    bool accepted = false;
    withCamera([&](HostCamera& cam) {
        accepted =
            cam.setProperty(static_cast<CameraPropertyId>(id), static_cast<std::int32_t>(value));
    });
    if (!accepted) {
        raise("PropertyRefused", propertyRefusedMessage(QString::fromStdString(name), value),
              py::dict(py::arg("name") = name, py::arg("value") = value));
    }
}

// One software trigger (ISnapCamera).
void Camera::trigger() {
    withCamera([](HostCamera& cam) { cam.snap(); });
}

// One frame for the calling thread, within timeoutSeconds (from 0, inf for no end; else
// ValueError); nothing when none came. Threads sharing the camera take turns, each turn whole:
// with fresh what is queued is dropped, with trigger one software trigger is fired, then the
// next frame is awaited. So no thread drops or takes the frame that another one triggered or
// waits for; a thread waits its turn within its timeout. Every wait releases the GIL and, a
// slice at a time, lets Python handle its signals (Ctrl-C raises KeyboardInterrupt here); a
// close() from another thread ends it at once with CameraClosed.
std::optional<Frame> Camera::next(double timeoutSeconds, bool fresh, bool trigger) {
    if (std::isnan(timeoutSeconds) || timeoutSeconds < 0.0) {
        throw py::value_error("timeout must be a number of seconds from 0, not " +
                              std::string(py::str(py::float_(timeoutSeconds))));
    }
    if (closed())
        raiseClosed();
    const double seconds = std::min(timeoutSeconds, kLongestWait.count());
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
    std::unique_lock<std::timed_mutex> turn(m_turns, std::defer_lock);
    if (!awaitTurn(turn, deadline))
        return std::nullopt;
    if (fresh)
        m_queue.clear();
    if (trigger)
        this->trigger();
    return awaitFrame(deadline);
}

// Takes turn before deadline; false when it did not come.
bool Camera::awaitTurn(std::unique_lock<std::timed_mutex>& turn, Clock::time_point deadline) {
    for (;;) {
        {
            py::gil_scoped_release release;
            if (turn.try_lock_for(slice(deadline)))
                return true;
        }
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        if (closed())
            raiseClosed();
        if (Clock::now() >= deadline)
            return false;
    }
}

// The oldest frame received before deadline; between slices, asks the stand-in whether the
// camera was lost (CameraLost).
std::optional<Frame> Camera::awaitFrame(Clock::time_point deadline) {
    for (;;) {
        FrameQueue::Frame frame;
        std::optional<StandInControl::Loss> loss;
        bool shut = false;
        {
            py::gil_scoped_release release;
            frame = m_queue.pop(slice(deadline));
            shut = !frame && m_queue.closed();
            if (!frame && !shut)
                loss = m_control.loss(m_key);
        }
        if (frame)
            return Frame(std::move(frame));
        if (shut)
            raiseClosed();
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        if (loss)
            raiseLost(*loss);
        if (Clock::now() >= deadline)
            return std::nullopt;
    }
}

void Camera::raiseClosed() const {
    raise("CameraClosed", QStringLiteral("the camera %1 is closed").arg(m_key));
}

void Camera::raiseLost(const StandInControl::Loss& loss) const {
    const double seconds = static_cast<double>(loss.atMs - m_startedAtMs) / 1000.0;
    raise("CameraLost", cameraLostMessage(loss.framesBefore, seconds),
          py::dict(py::arg("camera") = toPython(m_key), py::arg("frames") = loss.framesBefore,
                   py::arg("seconds") = seconds));
}

// Drops what is queued (counted as dropped), so that the next frame is a fresh one.
void Camera::clear() {
    m_queue.clear();
}

// received, delivered, dropped, queue and queue_bytes (its bounds); stream: the stand-in's
// statistics of the camera's stream, None where the SDK tells none.
py::dict Camera::stats() const {
    const FrameQueue::Counts counts = m_queue.counts();
    std::optional<StreamStats> stream;
    {
        py::gil_scoped_release release;
        stream = m_control.streamStats(m_key);
    }
    py::object streamDict = py::none();
    if (stream) {
        streamDict = py::dict(
            py::arg("completed") = stream->completed, py::arg("incomplete") = stream->incomplete,
            py::arg("underruns") = stream->underruns, py::arg("frame_gaps") = stream->frameGaps,
            py::arg("missing_packets") = stream->missingPackets,
            py::arg("resent_packets") = stream->resentPackets);
    }
    return py::dict(py::arg("received") = counts.received, py::arg("delivered") = counts.delivered,
                    py::arg("dropped") = counts.dropped, py::arg("queue") = m_queue.capacity(),
                    py::arg("queue_bytes") = m_queue.byteCapacity(),
                    py::arg("stream") = streamDict);
}

// Stops, closes and deletes the camera object: once this returns no frame arrives, and a wait
// of another thread ends with CameraClosed. Closing a closed camera does nothing.
void Camera::close() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(m_calls);
    m_camera.reset();
    m_queue.close();
}

bool Camera::closed() const {
    std::lock_guard<std::mutex> lock(m_calls);
    return !m_camera;
}

py::str Camera::key() const {
    return toPython(m_key);
}

}  // namespace lxcam::python
