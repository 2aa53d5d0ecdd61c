#include "SimProvider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "FramePattern.h"
#include "ProcessLock.h"
#include "SimConfig.h"

namespace mvsim::sim {

namespace {

constexpr uint32_t kTriggerLine0 = 0;
constexpr uint32_t kTriggerSoftware = 7;
constexpr uint32_t kPoolSlots = 8;
// Pools stay below this many bytes (at least two slots), and a single frame beyond the
// limit makes the camera refuse to open rather than exhaust memory.
constexpr size_t kPoolBudget = size_t{256} << 20;
constexpr size_t kMaxFrameBytes = size_t{1} << 30;

std::string fieldText(const char* field, size_t room) {
    return std::string(field, strnlen(field, room));
}

MvDeviceInfo makeRecord(const MvSimDevice& description, uint32_t index) {
    MvDeviceInfo info;
    std::memset(&info, 0, sizeof(info));
    info.nMajorVer = 1;
    info.nTLayerType = description.transport;
    info.nMacAddrHigh = 0x0000AA55u;
    info.nMacAddrLow = 0x51000000u + index;
    MvGigEInfo& g = info.SpecialInfo.stGigEInfo;
    std::memcpy(g.chManufacturerName, "Simulated", 9);
    std::memcpy(g.chDeviceVersion, "1.0", 3);
    static_assert(sizeof(g.chModelName) == sizeof(description.model), "model field widths");
    static_assert(sizeof(g.chSerialNumber) == sizeof(description.serial), "serial field widths");
    std::memcpy(g.chModelName, description.model, sizeof(description.model));
    std::memcpy(g.chSerialNumber, description.serial, sizeof(description.serial));
    return info;
}

}  // namespace

class Stream;

// What the provider and the open sessions share; outlives the provider while sessions remain.
struct World {
    std::atomic<bool> poison{false};
    std::atomic<uint64_t> triggersMissed{0};
    std::mutex lock;
    std::vector<std::shared_ptr<Stream>> open;  // wired to input line 0
};

// One simulated camera: what it is and the settings it keeps from one session to the next,
// as a real camera keeps them while powered.
struct Camera {
    Camera(const MvSimDevice& s, uint32_t index) : description(s), info(makeRecord(s, index)) {
        exposure = 10000;
        exposure = std::max(exposure, description.exposureMin);
        exposure = std::min(exposure, description.exposureMax);
        gain = 0;
        gain = std::max(gain, description.gainMin);
        gain = std::min(gain, description.gainMax);
    }

    const MvSimDevice description;
    const MvDeviceInfo info;

    std::mutex lock;  // guards everything below and the shared part of this camera's Stream
    bool held = false;
    bool vanished = false;  // a test unplugged it: no frames, no listing, no opening
    // A scripted stream fault, spent frame by frame.
    uint32_t incompleteToCome = 0;
    uint32_t missingPacketsEach = 0;
    uint32_t numbersToSkip = 0;
    uint32_t triggerMode = 0;
    uint32_t triggerSource = kTriggerLine0;
    uint32_t exposureAuto = 0;
    uint32_t balanceWhiteAuto = 0;
    float exposure;
    float gain;
    uint32_t balanceRatio[3] = {1024, 1024, 1024};

    using Clock = std::chrono::steady_clock;
    bool timed() const { return description.pixelClock > 0; }
    // Exposure plus readout: how long the sensor is busy with one frame. Zero when untimed.
    Clock::duration frameTime() const {
        if (!timed())
            return Clock::duration::zero();
        const double exposureSeconds =
            std::isfinite(exposure) && exposure > 0 ? static_cast<double>(exposure) * 1e-6 : 0.0;
        const double readoutSeconds =
            static_cast<double>(description.width) * description.height / description.pixelClock;
        // An hour per frame is already far beyond any camera; it keeps the clock from overflow.
        const double seconds = std::min(exposureSeconds + readoutSeconds, 3600.0);
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
};

// The frame machinery of one open session. The stream thread shares ownership, so a session
// ended from inside the sink leaves the thread a valid object to wind down on.
class Stream {
public:
    Stream(std::shared_ptr<Camera> camera, std::shared_ptr<World> world)
        : m_camera(std::move(camera)), m_world(std::move(world)) {
        const MvSimDevice& description = m_camera->description;
        m_frameBytes =
            size_t{description.width} * description.height * bytesPerPixel(description.pixelType);
        if (m_frameBytes > kMaxFrameBytes)
            throw std::bad_alloc();
        const size_t slots = std::clamp<size_t>(kPoolBudget / m_frameBytes, 2, kPoolSlots);
        m_pool.resize(slots);
        // Not initialised here: each slot is rendered before its first use.
        for (Slot& s : m_pool) s.data.reset(new unsigned char[m_frameBytes]);
    }

    Camera& camera() { return *m_camera; }
    std::string serial() const {
        return fieldText(m_camera->description.serial, sizeof(m_camera->description.serial));
    }

    // The session is lost from the first vanishing of its camera on, even once it returns.
    void lose() {
        int64_t expected = 0;
        m_lostAtMs.compare_exchange_strong(expected, DeviceStatus::nowMs());
    }
    int64_t lostAtMs() const { return m_lostAtMs.load(); }
    // With camera().lock held.
    const MvSimStreamStats& stats() const { return m_stats; }

    // The following run with camera().lock held.
    void start(FrameSink sink) {
        m_sink = std::make_shared<const FrameSink>(std::move(sink));
        m_frameNumber = 0;
        m_pending = 0;
        m_streaming = true;
        m_wake.notify_all();
    }
    void stop() {
        m_streaming = false;
        m_pending = 0;
        m_ready.clear();
        m_sink.reset();
        m_wake.notify_all();
    }
    void quit() {
        stop();
        m_quit = true;
    }
    bool streaming() const { return m_streaming; }
    void wake() { m_wake.notify_all(); }
    void triggerSettingsChanged() {
        m_pending = 0;
        m_ready.clear();
        m_wake.notify_all();
    }
    // A trigger reaching the open camera: it exposes a frame only while the stream runs with
    // the trigger on that source; otherwise it is taken and ignored, as a camera would. A timed
    // camera still exposing or reading out the frame of an earlier trigger misses it (counted),
    // as a real sensor does; the frame of a trigger it takes is ready once read out.
    void trigger(uint32_t source) {
        if (!m_streaming || m_camera->triggerMode != 1 || m_camera->triggerSource != source)
            return;
        if (m_camera->timed()) {
            const auto now = Camera::Clock::now();
            if (now < m_busyUntil) {
                m_world->triggersMissed.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            m_busyUntil = now + m_camera->frameTime();
            m_ready.push_back(m_busyUntil);
        }
        ++m_pending;
        m_wake.notify_all();
    }

    void run();
    std::thread thread;  // touched only by the session that owns the stream

private:
    struct Slot {
        std::unique_ptr<unsigned char[]> data;
        bool dirty = true;  // the pattern must be rendered before the slot is used
    };
    void deliver(const FrameSink& sink, uint32_t number, Camera::Clock::time_point readOut,
                 MvFrameOutInfo& info);

    const std::shared_ptr<Camera> m_camera;
    const std::shared_ptr<World> m_world;
    // Guarded by the camera's lock.
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_streaming = false;
    uint64_t m_pending = 0;
    // Timed cameras: when the frame of each pending trigger is read out, and until when the
    // sensor is busy with the last one taken.
    std::deque<Camera::Clock::time_point> m_ready;
    Camera::Clock::time_point m_busyUntil{};
    uint32_t m_frameNumber = 0;
    std::shared_ptr<const FrameSink> m_sink;
    MvSimStreamStats m_stats{};
    std::atomic<int64_t> m_lostAtMs{0};
    // The stream thread's own.
    size_t m_frameBytes = 0;
    std::vector<Slot> m_pool;
    size_t m_next = 0;
};

void Stream::run() {
    using Clock = Camera::Clock;
    const MvSimDevice& description = m_camera->description;
    Clock::duration ratePeriod{};
    if (description.frameRate > 0) {
        const double seconds = std::min(1.0 / description.frameRate, 3600.0);
        ratePeriod =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    MvFrameOutInfo info;
    std::memset(&info, 0, sizeof(info));
    // Free run: when the next frame is read out. A timed camera's first frame comes after one
    // exposure and readout; after that the frames follow at the configured rate, or as fast as
    // the exposure (which the host may change meanwhile) and the readout allow.
    auto due = Clock::now();
    // When the frame at hand was read out, on the camera's clock (its frame information's
    // device timestamp).
    Clock::time_point readOut;

    std::unique_lock<std::mutex> lock(m_camera->lock);
    while (!m_quit) {
        if (!m_streaming || m_camera->vanished || m_lostAtMs.load() != 0) {
            m_wake.wait(lock);
            due = Clock::now() + m_camera->frameTime();
            continue;
        }
        if (m_camera->triggerMode == 1) {
            if (m_pending == 0) {
                m_wake.wait(lock);
                due = Clock::now() + m_camera->frameTime();
                continue;
            }
            readOut = Clock::now();
            if (!m_ready.empty()) {
                if (readOut < m_ready.front()) {
                    m_wake.wait_until(lock, m_ready.front());
                    continue;
                }
                // Read out at the end of its exposure and readout, however late it goes out.
                readOut = m_ready.front();
                m_ready.pop_front();
            }
            --m_pending;
        } else {
            const Clock::duration frameTime = m_camera->frameTime();
            const Clock::duration period = std::max(ratePeriod, frameTime);
            const auto now = Clock::now();
            readOut = now;
            if (period != Clock::duration::zero()) {
                if (now < due) {
                    m_wake.wait_until(lock, due);
                    continue;
                }
                // Read out on schedule, even when this thread comes to it late (the host held
                // the previous callback): it waited in the camera's buffer.
                readOut = due;
                // Late: no burst to catch up, and a timed sensor still needs its frame time.
                due = std::max(due + period, now + frameTime);
            }
        }
        if (m_camera->numbersToSkip != 0) {
            m_frameNumber += m_camera->numbersToSkip;
            m_stats.frameGaps += m_camera->numbersToSkip;
            m_camera->numbersToSkip = 0;
        }
        const uint32_t number = ++m_frameNumber;
        if (m_camera->incompleteToCome != 0) {
            --m_camera->incompleteToCome;
            ++m_stats.framesIncomplete;
            m_stats.packetsMissing += m_camera->missingPacketsEach;
            continue;
        }
        ++m_stats.framesCompleted;
        std::shared_ptr<const FrameSink> sink = m_sink;
        lock.unlock();
        deliver(*sink, number, readOut, info);
        sink.reset();
        lock.lock();
    }
}

// The device timestamp is readOut in nanoseconds of the monotonic clock: when the camera's
// schedule had the frame read out (free run: its slot at the rate and sensor timing; trigger:
// the end of the exposure and readout its trigger began), not when this thread got to it.
void Stream::deliver(const FrameSink& sink, uint32_t number, Camera::Clock::time_point readOut,
                     MvFrameOutInfo& info) {
    const MvSimDevice& description = m_camera->description;
    const uint32_t slotIndex = static_cast<uint32_t>(m_next);
    Slot& slot = m_pool[m_next];
    m_next = (m_next + 1) % m_pool.size();
    if (slot.dirty) {
        renderPattern(slot.data.get(), description.width, description.height, description.pixelType,
                      slotIndex);
        slot.dirty = false;
    }
    stampFrameNumber(slot.data.get(), description.width, description.pixelType, number);

    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto deviceTicks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(readOut.time_since_epoch()).count();
    // Rewritten in full each frame: the host may have scribbled on the previous one.
    info.nWidth = static_cast<uint16_t>(description.width);
    info.nHeight = static_cast<uint16_t>(description.height);
    info.enPixelType = description.pixelType;
    info.nFrameNum = number;
    info.nDevTimeStampHigh = static_cast<uint32_t>(static_cast<uint64_t>(deviceTicks) >> 32);
    info.nDevTimeStampLow = static_cast<uint32_t>(deviceTicks);
    info.nHostTimeStamp = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    info.nFrameLen = static_cast<uint32_t>(m_frameBytes);
    info.nLostPacket = 0;

    // In poison mode the caller overwrites the buffer once the callback returned; looked at on
    // both sides so a mode switched during the call still gets the slot rendered afresh.
    const bool poisonBefore = m_world->poison.load(std::memory_order_relaxed);
    sink(slot.data.get(), &info);
    if (poisonBefore || m_world->poison.load(std::memory_order_relaxed))
        slot.dirty = true;
}

namespace {

class SimSession : public Session {
public:
    SimSession(std::shared_ptr<Stream> stream, std::shared_ptr<World> world,
               std::unique_ptr<ProcessLock> processLock)
        : m_stream(std::move(stream)),
          m_world(std::move(world)),
          m_camera(m_stream->camera()),
          m_processLock(std::move(processLock)) {}

    ~SimSession() override {
        {
            std::lock_guard<std::mutex> lock(m_world->lock);
            auto& open = m_world->open;
            open.erase(std::remove(open.begin(), open.end(), m_stream), open.end());
        }
        {
            std::lock_guard<std::mutex> lock(m_camera.lock);
            m_stream->quit();
            // Other processes first: a handle of this one that opens the camera as soon as it is
            // free here must not find its lock file still locked by this session.
            m_processLock.reset();
            m_camera.held = false;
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
        value = m_camera.description.width;
        return MV_OK;
    }
    int height(uint32_t& value) override {
        value = m_camera.description.height;
        return MV_OK;
    }
    int pixelType(uint32_t& value) override {
        value = m_camera.description.pixelType;
        return MV_OK;
    }

    int setEnum(const std::string& feature, uint32_t value) override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        uint32_t* target = nullptr;
        if (feature == "TriggerMode") {
            if (value != 0 && value != 1)
                return MVSIM_E_PARAMETER;
            target = &m_camera.triggerMode;
        } else if (feature == "TriggerSource") {
            if (value != kTriggerLine0 && value != kTriggerSoftware)
                return MVSIM_E_PARAMETER;
            target = &m_camera.triggerSource;
        } else {
            return MVSIM_E_FEATURE;
        }
        if (*target != value) {
            *target = value;
            m_stream->triggerSettingsChanged();
        }
        return MV_OK;
    }

    int command(const std::string& feature) override {
        if (feature != "TriggerSoftware")
            return MVSIM_E_FEATURE;
        std::lock_guard<std::mutex> lock(m_camera.lock);
        m_stream->trigger(kTriggerSoftware);
        return MV_OK;
    }

    int setExposureAuto(uint32_t mode) override { return setAutoMode(m_camera.exposureAuto, mode); }
    int setBalanceWhiteAuto(uint32_t mode) override {
        return setAutoMode(m_camera.balanceWhiteAuto, mode);
    }

    int exposureRange(MvFloatValue& value) override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        value.fCurValue = m_camera.exposure;
        value.fMax = m_camera.description.exposureMax;
        value.fMin = m_camera.description.exposureMin;
        return MV_OK;
    }
    int gainRange(MvFloatValue& value) override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        value.fCurValue = m_camera.gain;
        value.fMax = m_camera.description.gainMax;
        value.fMin = m_camera.description.gainMin;
        return MV_OK;
    }
    int setExposure(float value) override {
        return setInRange(m_camera.exposure, value, m_camera.description.exposureMin,
                          m_camera.description.exposureMax);
    }
    int setGain(float value) override {
        return setInRange(m_camera.gain, value, m_camera.description.gainMin,
                          m_camera.description.gainMax);
    }
    int setBalanceRatio(Channel channel, uint32_t value) override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        m_camera.balanceRatio[static_cast<int>(channel)] = value;
        return MV_OK;
    }

    int startStream(FrameSink sink) override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        if (m_stream->streaming())
            return MVSIM_E_STATE;
        m_stream->start(std::move(sink));
        return MV_OK;
    }
    // Never waits: frames already on their way end at the caller's gate.
    int stopStream() override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        if (!m_stream->streaming())
            return MVSIM_E_STATE;
        m_stream->stop();
        return MV_OK;
    }

    uint64_t incompleteFrames() const override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        return m_stream->stats().framesIncomplete;
    }
    void streamStats(MvSimStreamStats& stats) const override {
        std::lock_guard<std::mutex> lock(m_camera.lock);
        stats = m_stream->stats();
    }
    int64_t lostAtMs() const override { return m_stream->lostAtMs(); }

private:
    int setAutoMode(uint32_t& target, uint32_t mode) {
        if (mode > 2)
            return MVSIM_E_PARAMETER;  // off, once, continuous
        std::lock_guard<std::mutex> lock(m_camera.lock);
        target = mode;
        return MV_OK;
    }
    // A bound that is not a number compares false and so lets every value pass.
    int setInRange(float& target, float value, float min, float max) {
        if (min > value || value > max)
            return MVSIM_E_RANGE;
        std::lock_guard<std::mutex> lock(m_camera.lock);
        target = value;
        return MV_OK;
    }

    const std::shared_ptr<Stream> m_stream;
    const std::shared_ptr<World> m_world;
    Camera& m_camera;  // owned by the stream
    std::unique_ptr<ProcessLock> m_processLock;
};

class SimDevice : public Device {
public:
    SimDevice(const MvSimDevice& description, uint32_t index, std::shared_ptr<World> world)
        : m_camera(std::make_shared<Camera>(description, index)), m_world(std::move(world)) {}

    const MvDeviceInfo& info() const override { return m_camera->info; }
    Camera& camera() { return *m_camera; }

    int open(std::unique_ptr<Session>& session) override {
        {
            std::lock_guard<std::mutex> lock(m_camera->lock);
            if (m_camera->vanished) {
                status().refuse(MVSIM_REFUSAL_NOT_ANSWERING, "not answering");
                return MVSIM_E_NO_ANSWER;
            }
            if (m_camera->held) {
                status().refuse(MVSIM_REFUSAL_OTHER_HANDLE,
                                "held by another handle of this process");
                return MVSIM_E_ACCESS;
            }
            m_camera->held = true;
        }
        const MvSimDevice& d = m_camera->description;
        std::unique_ptr<ProcessLock> processLock;
        pid_t holder = 0;
        std::string why;
        const auto outcome =
            ProcessLock::take(fieldText(d.model, sizeof(d.model)),
                              fieldText(d.serial, sizeof(d.serial)), processLock, holder, why);
        if (outcome != ProcessLock::Outcome::Taken) {
            if (outcome == ProcessLock::Outcome::Held) {
                status().refuse(MVSIM_REFUSAL_OTHER_PROCESS,
                                holder != 0
                                    ? "held by another process (pid " + std::to_string(holder) + ")"
                                    : std::string("held by another process"),
                                static_cast<uint32_t>(holder));
            } else {
                status().refuse(MVSIM_REFUSAL_LOCK_FOLDER, why);
            }
            std::lock_guard<std::mutex> lock(m_camera->lock);
            m_camera->held = false;
            return MVSIM_E_ACCESS;
        }
        std::shared_ptr<Stream> stream;
        int refused = MV_OK;
        try {
            stream = std::make_shared<Stream>(m_camera, m_world);
            stream->thread = std::thread([stream] { stream->run(); });
        } catch (const std::bad_alloc&) {
            std::fprintf(
                stderr, "MvCameraControl stand-in: no memory for the frames of %s\n",
                fieldText(m_camera->description.serial, sizeof(m_camera->description.serial))
                    .c_str());
            refused = MVSIM_E_PARAMETER;
        } catch (const std::system_error&) {
            refused = MVSIM_E_STATE;
        }
        if (refused != MV_OK) {
            std::lock_guard<std::mutex> lock(m_camera->lock);
            m_camera->held = false;
            return refused;
        }
        {
            std::lock_guard<std::mutex> lock(m_world->lock);
            m_world->open.push_back(stream);
        }
        session = std::make_unique<SimSession>(std::move(stream), m_world, std::move(processLock));
        return MV_OK;
    }

private:
    const std::shared_ptr<Camera> m_camera;
    const std::shared_ptr<World> m_world;
};

}  // namespace

SimProvider::SimProvider() : m_world(std::make_shared<World>()) {
    reset();
}

SimProvider::~SimProvider() = default;

std::vector<std::shared_ptr<Device>> SimProvider::enumerate(uint32_t mask) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::shared_ptr<Device>> listed;
    for (const auto& device : m_devices) {
        Camera& camera = static_cast<SimDevice&>(*device).camera();
        std::lock_guard<std::mutex> cameraLock(camera.lock);
        if ((device->info().nTLayerType & mask) && !camera.vanished)
            listed.push_back(device);
    }
    return listed;
}

// The cameras with that serial: those of the list, and those open sessions hold (which may be
// of an earlier list). Called with m_lock held.
template <class Fn>
bool SimProvider::forCameras(const char* serial, Fn&& fn) {
    if (serial == nullptr)
        return false;
    std::vector<Camera*> cameras;
    std::vector<std::shared_ptr<Stream>> streams;
    for (const auto& device : m_devices) {
        Camera& camera = static_cast<SimDevice&>(*device).camera();
        if (fieldText(camera.description.serial, sizeof(camera.description.serial)) == serial)
            cameras.push_back(&camera);
    }
    {
        std::lock_guard<std::mutex> worldLock(m_world->lock);
        for (const auto& stream : m_world->open) {
            if (stream->serial() == serial) {
                streams.push_back(stream);
                if (std::find(cameras.begin(), cameras.end(), &stream->camera()) == cameras.end())
                    cameras.push_back(&stream->camera());
            }
        }
    }
    for (Camera* camera : cameras) {
        std::lock_guard<std::mutex> cameraLock(camera->lock);
        fn(*camera, streams);
    }
    return !cameras.empty();
}

// A camera that vanishes loses its open session for good; once back, it can be opened anew.
bool SimProvider::vanish(const char* serial, bool gone) {
    std::lock_guard<std::mutex> lock(m_lock);
    return forCameras(serial, [gone](Camera& camera, std::vector<std::shared_ptr<Stream>>& open) {
        camera.vanished = gone;
        if (!gone)
            return;
        for (const auto& stream : open) {
            if (&stream->camera() == &camera) {
                stream->lose();
                stream->wake();
            }
        }
    });
}

bool SimProvider::scriptStreamFault(const char* serial, uint32_t incomplete,
                                    uint32_t missingPackets, uint32_t skipped) {
    std::lock_guard<std::mutex> lock(m_lock);
    return forCameras(serial, [&](Camera& camera, std::vector<std::shared_ptr<Stream>>&) {
        camera.incompleteToCome = incomplete;
        camera.missingPacketsEach = missingPackets;
        camera.numbersToSkip = skipped;
    });
}

// Refuses the whole list when one description is unusable, leaving the old list in place.
int SimProvider::setDevices(const std::vector<MvSimDevice>& devices) {
    for (const MvSimDevice& d : devices) {
        const std::string problem = checkDevice(d);
        if (!problem.empty()) {
            std::fprintf(stderr, "MvCameraControl stand-in: device %s refused: %s\n",
                         fieldText(d.serial, sizeof(d.serial)).c_str(), problem.c_str());
            return MVSIM_E_PARAMETER;
        }
    }
    std::vector<std::shared_ptr<Device>> made;
    made.reserve(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        made.push_back(std::make_shared<SimDevice>(devices[i], static_cast<uint32_t>(i), m_world));
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices.swap(made);
    return MV_OK;
}

void SimProvider::reset() {
    setPoison(false);
    m_world->triggersMissed = 0;
    std::string error;
    setDevices(configuredDevices(error));
    std::lock_guard<std::mutex> lock(m_lock);
    m_deviceFileError = std::move(error);
}

std::string SimProvider::deviceFileError() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_deviceFileError;
}

bool SimProvider::hasCamera(const char* serial) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& device : m_devices) {
        const MvGigEInfo& g = device->info().SpecialInfo.stGigEInfo;
        const char* text = reinterpret_cast<const char*>(g.chSerialNumber);
        if (std::string(text, strnlen(text, sizeof(g.chSerialNumber))) == serial)
            return true;
    }
    return false;
}

uint64_t SimProvider::triggersMissed() const {
    return m_world->triggersMissed.load();
}

// Answers how many open cameras took the edge.
uint32_t SimProvider::pulseLine0(const char* serial) {
    std::lock_guard<std::mutex> worldLock(m_world->lock);
    uint32_t taken = 0;
    for (const auto& stream : m_world->open) {
        Camera& camera = stream->camera();
        if (serial != nullptr &&
            fieldText(camera.description.serial, sizeof(camera.description.serial)) != serial) {
            continue;
        }
        std::lock_guard<std::mutex> lock(camera.lock);
        stream->trigger(kTriggerLine0);
        ++taken;
    }
    return taken;
}

void SimProvider::setPoison(bool enabled) {
    m_world->poison.store(enabled);
}

}  // namespace mvsim::sim

std::unique_ptr<mvsim::Provider> mvsim::makeSimProvider() {
    return std::make_unique<sim::SimProvider>();
}
