#include "GenICamSession.h"

#include <arpa/inet.h>
#include <arv.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "GenICamMapping.h"
#include "Gvcp.h"
#include "Liveness.h"

namespace mvsim::genicam {

namespace {

// Buffers a stream owns; the stream thread fills them in turn and each delivered one goes back
// to the pool as soon as the sink has returned.
constexpr guint kBufferPool = 8;

// Exposure time and gain through Aravis' helpers, which pick the camera's name for each:
// ExposureTime or ExposureTimeAbs; Gain, GainRaw or GainAbs.
struct RangedFeature {
    gboolean (*available)(ArvCamera*, GError**);
    void (*bounds)(ArvCamera*, double*, double*, GError**);
    double (*get)(ArvCamera*, GError**);
    void (*set)(ArvCamera*, double, GError**);
};
const RangedFeature kExposureTime{arv_camera_is_exposure_time_available,
                                  arv_camera_get_exposure_time_bounds, arv_camera_get_exposure_time,
                                  arv_camera_set_exposure_time};
const RangedFeature kGain{arv_camera_is_gain_available, arv_camera_get_gain_bounds,
                          arv_camera_get_gain, arv_camera_set_gain};

// One GError, freed with its owner.
class Error {
public:
    Error() = default;
    ~Error() { clear(); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    GError** out() {
        clear();
        return &error_;
    }
    explicit operator bool() const { return error_ != nullptr; }
    const GError* get() const { return error_; }

private:
    void clear() {
        if (error_)
            g_error_free(error_);
        error_ = nullptr;
    }
    GError* error_ = nullptr;
};

int resultOf(const Error& error) {
    const GError* e = error.get();
    if (!e)
        return MV_OK;
    if (e->domain == ARV_DEVICE_ERROR) {
        switch (e->code) {
            case ARV_DEVICE_ERROR_FEATURE_NOT_FOUND:
                return kErrFeature;
            case ARV_DEVICE_ERROR_NOT_CONTROLLER:
            case ARV_DEVICE_ERROR_PROTOCOL_ERROR_ACCESS_DENIED:
                return kErrAccess;
            default:
                return kErrCamera;
        }
    }
    if (e->domain == ARV_GC_ERROR) {
        switch (e->code) {
            case ARV_GC_ERROR_OUT_OF_RANGE:
                return kErrRange;
            case ARV_GC_ERROR_NODE_NOT_FOUND:
            case ARV_GC_ERROR_ENUM_ENTRY_NOT_FOUND:
            case ARV_GC_ERROR_PROPERTY_NOT_DEFINED:
                return kErrFeature;
            default:
                return kErrCamera;
        }
    }
    return kErrCamera;
}

// Runs the stream teardowns that cannot run where they are asked for. Inside the sink the
// caller is the stream thread itself, and ending the stream joins that thread, which would
// wait forever there; the worker here ends it once the sink has returned.
class Reaper {
public:
    static Reaper& instance() {
        static Reaper reaper;
        return reaper;
    }

    void post(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
        jobs_.push_back(std::move(job));
        wake_.notify_all();
    }

    // Returns once every job posted before the call has run.
    void drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    }

    ~Reaper() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            wake_.notify_all();
        }
        if (worker_.joinable())
            worker_.join();
    }

private:
    Reaper() = default;

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            job();
            job = nullptr;  // the job's captures go here, off the lock
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread worker_;
};

struct Stream;
// The stream whose sink this thread is running, if any.
thread_local const Stream* tInsideSink = nullptr;

// Waits for earlier teardowns, so that a camera released from inside a sink has left the
// camera's control before it is opened again. Inside a sink that wait could be for the very
// thread that waits, so it is skipped there.
void waitForTeardowns() {
    if (!tInsideSink)
        Reaper::instance().drain();
}

// What the stream threads of a session saw, in its own counts (the packet counts are Aravis').
struct FrameCounts {
    std::atomic<uint64_t> completed{0};
    std::atomic<uint64_t> incomplete{0};
    std::atomic<uint64_t> gaps{0};  // frame ids the camera used that never arrived
};

// What the stream thread uses. It outlives the session when the session ends inside the sink,
// and holds its own reference to the camera, whose device the stream writes to as it ends.
struct Stream {
    Stream(ArvCamera* cam, FrameSink frameSink, std::shared_ptr<FrameCounts> frameCounts,
           std::shared_ptr<Loss> sessionLoss)
        : camera(static_cast<ArvCamera*>(g_object_ref(cam))),
          sink(std::move(frameSink)),
          counts(std::move(frameCounts)),
          loss(std::move(sessionLoss)) {}

    // Never on the stream thread: the last reference to the ArvStream joins its thread.
    ~Stream() {
        if (stream)
            g_object_unref(stream);
        g_object_unref(camera);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    ArvCamera* camera;
    ArvStream* stream = nullptr;
    FrameSink sink;
    // Set once the stream is complete; the stream thread reads it before anything else.
    std::atomic<bool> active{false};
    std::shared_ptr<FrameCounts> counts;
    std::shared_ptr<Loss> loss;
    guint64 lastFrameId = 0;  // the stream thread's own
};

class InsideSink {
public:
    explicit InsideSink(const Stream* stream) : previous_(tInsideSink) { tInsideSink = stream; }
    ~InsideSink() { tInsideSink = previous_; }
    InsideSink(const InsideSink&) = delete;
    InsideSink& operator=(const InsideSink&) = delete;

private:
    const Stream* previous_;
};

void deliver(Stream& stream, ArvBuffer* buffer) {
    std::size_t size = 0;
    const void* data = arv_buffer_get_image_data(buffer, &size);
    if (!data)
        return;  // a payload without an image part (raw data, JPEG...)
    MvFrameOutInfo info{};
    // The record has 16 bits for each; wider images are cut, as the record cannot say more.
    info.nWidth = static_cast<uint16_t>(arv_buffer_get_image_width(buffer));
    info.nHeight = static_cast<uint16_t>(arv_buffer_get_image_height(buffer));
    info.enPixelType = toMvPixelType(arv_buffer_get_image_pixel_format(buffer));
    info.nFrameNum = static_cast<uint32_t>(arv_buffer_get_frame_id(buffer));
    const guint64 stamp = arv_buffer_get_timestamp(buffer);
    info.nDevTimeStampHigh = static_cast<uint32_t>(stamp >> 32);
    info.nDevTimeStampLow = static_cast<uint32_t>(stamp);
    info.nHostTimeStamp = static_cast<int64_t>(arv_buffer_get_system_timestamp(buffer) / 1000000);
    info.nFrameLen = static_cast<uint32_t>(size);
    InsideSink inside(&stream);
    try {
        stream.sink(static_cast<unsigned char*>(const_cast<void*>(data)), &info);
    } catch (...) {
        // Nothing may unwind through Aravis' C frames; the sink's own failure is its business.
    }
}

// On the stream thread, for each buffer the stream has finished: a complete one goes to the
// sink, any other is counted. Aravis then queues it as output; the buffers queued so far go
// back to the pool here, so that the pool keeps all but the newest. Once the stream is stopped
// or the camera lost, nothing is delivered or counted any more (buffers cut short by the stop
// are not the camera's fault). A frame id that jumps counts the ids between as frames that never
// arrived; one that goes back (wrapped, or the camera restarted) counts none.
void onStreamEvent(void* data, ArvStreamCallbackType type, ArvBuffer* buffer) {
    if (type != ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE || !buffer)
        return;
    auto* stream = static_cast<Stream*>(data);
    if (!stream->active.load(std::memory_order_acquire) || stream->loss->lost())
        return;
    while (ArvBuffer* done = arv_stream_try_pop_buffer(stream->stream))
        arv_stream_push_buffer(stream->stream, done);
    const guint64 id = arv_buffer_get_frame_id(buffer);
    if (const uint64_t missing = idsMissingBetween(stream->lastFrameId, id))
        stream->counts->gaps.fetch_add(missing, std::memory_order_relaxed);
    stream->lastFrameId = id;
    if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS) {
        stream->loss->frameArrived(
            static_cast<int64_t>(arv_buffer_get_system_timestamp(buffer) / 1000));
        stream->counts->completed.fetch_add(1, std::memory_order_relaxed);
        deliver(*stream, buffer);
    } else {
        stream->counts->incomplete.fetch_add(1, std::memory_order_relaxed);
    }
}

// Aravis' counts of one stream, added to stats.
void addStreamCounts(ArvStream* stream, MvSimStreamStats& stats) {
    guint64 completed = 0, failures = 0, underruns = 0;
    arv_stream_get_statistics(stream, &completed, &failures, &underruns);
    stats.underruns += underruns;
    if (ARV_IS_GV_STREAM(stream)) {
        guint64 resent = 0, missing = 0;
        arv_gv_stream_get_statistics(ARV_GV_STREAM(stream), &resent, &missing);
        stats.packetsResent += resent;
        stats.packetsMissing += missing;
    }
}

// The sessions' losses by device, for Aravis' control-lost signal. It comes on Aravis'
// heartbeat thread, which may outlive the session (a lost camera is let go of later); the
// lookup under this lock finds a session still there, or none.
class LossesByDevice {
public:
    static LossesByDevice& instance() {
        static LossesByDevice* const l = new LossesByDevice;
        return *l;
    }
    void add(const void* device, const std::shared_ptr<Loss>& loss) {
        std::lock_guard<std::mutex> lock(mutex_);
        losses_[device] = loss;
    }
    void remove(const void* device) {
        std::lock_guard<std::mutex> lock(mutex_);
        losses_.erase(device);
    }
    void mark(const void* device) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = losses_.find(device);
        if (it != losses_.end())
            if (auto loss = it->second.lock())
                loss->mark();
    }

private:
    std::mutex mutex_;
    std::unordered_map<const void*, std::weak_ptr<Loss>> losses_;
};

// Only the mark: nothing here may wait for the heartbeat thread it runs on.
void onControlLost(ArvDevice* device, gpointer) {
    LossesByDevice::instance().mark(device);
}

// The camera calls of one session, one at a time on a thread of the session's own. A call that
// the camera stops answering waits out Aravis' retries (about 2.5 s) there, while its caller has
// long returned with the loss; so each job holds what it uses (the camera is released only after
// this thread has ended) and hands its result over through a slot of its own. Jobs not yet begun
// when the thread is ended are dropped: their callers have left already.
class ControlThread {
public:
    ControlThread() : thread_([this] { run(); }) {}
    ~ControlThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ControlThread(const ControlThread&) = delete;
    ControlThread& operator=(const ControlThread&) = delete;

    void post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (quit_)
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // the job's captures go here, off the lock
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool quit_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

// The feature helpers below run on a session's control thread.
bool has(ArvCamera* camera, const char* feature) {
    Error error;
    return arv_camera_is_feature_available(camera, feature, error.out()) && !error;
}

bool hasEntry(ArvCamera* camera, const char* feature, const char* entry) {
    Error error;
    return arv_camera_is_enumeration_entry_available(camera, feature, entry, error.out()) && !error;
}

bool available(ArvCamera* camera, gboolean (*test)(ArvCamera*, GError**)) {
    Error error;
    return test(camera, error.out()) && !error;
}

// The feature's bounds; kErrFeature where the camera lacks it.
int bounds(ArvCamera* camera, const RangedFeature& feature, double& min, double& max) {
    if (!available(camera, feature.available))
        return kErrFeature;
    Error error;
    feature.bounds(camera, &min, &max, error.out());
    return error ? resultOf(error) : MV_OK;
}

// TriggerMode, TriggerSource and TriggerSoftware act on the trigger TriggerSelector names; the
// module means the frame trigger.
int selectFrameStart(ArvCamera* camera) {
    if (!has(camera, "TriggerSelector") || !hasEntry(camera, "TriggerSelector", "FrameStart"))
        return MV_OK;
    Error error;
    arv_camera_set_string(camera, "TriggerSelector", "FrameStart", error.out());
    return resultOf(error);
}

int setString(ArvCamera* camera, const char* feature, const char* entry) {
    Error error;
    arv_camera_set_string(camera, feature, entry, error.out());
    return resultOf(error);
}

// A value the single-precision test let pass may lie a rounding step outside the bounds.
double clamped(float value, double min, double max) {
    double v = value;
    if (v < min)
        v = min;
    if (v > max)
        v = max;
    return v;
}

// Through BalanceRatioSelector (Red, Green, Blue), then the ratio feature the camera has:
// BalanceRatio, else BalanceRatioAbs, else BalanceRatioRaw. A float ratio receives value / 1024
// (1024 is a gain of 1.0); an integer ratio receives value unchanged. Outside the feature's
// bounds the value is refused, not clamped.
int setBalanceRatioOn(ArvCamera* camera, const char* entry, uint32_t value) {
    if (!has(camera, "BalanceRatioSelector") || !hasEntry(camera, "BalanceRatioSelector", entry))
        return kErrFeature;
    if (const int result = setString(camera, "BalanceRatioSelector", entry))
        return result;
    const char* ratio = nullptr;
    for (const char* name : {"BalanceRatio", "BalanceRatioAbs", "BalanceRatioRaw"}) {
        if (has(camera, name)) {
            ratio = name;
            break;
        }
    }
    if (!ratio)
        return kErrFeature;
    Error error;
    ArvGcNode* node = arv_device_get_feature(arv_camera_get_device(camera), ratio);
    if (ARV_IS_GC_FLOAT(node)) {
        const double wanted = balanceRatioToFloat(value);
        double min = 0, max = 0;
        arv_camera_get_float_bounds(camera, ratio, &min, &max, error.out());
        if (error)
            return resultOf(error);
        if (wanted < min || wanted > max)
            return kErrRange;
        arv_camera_set_float(camera, ratio, wanted, error.out());
        return resultOf(error);
    }
    if (ARV_IS_GC_INTEGER(node)) {
        gint64 min = 0, max = 0;
        arv_camera_get_integer_bounds(camera, ratio, &min, &max, error.out());
        if (error)
            return resultOf(error);
        if (value < min || value > max)
            return kErrRange;
        arv_camera_set_integer(camera, ratio, value, error.out());
        return resultOf(error);
    }
    return kErrFeature;
}

// A stream with a pool of kBufferPool buffers of the camera's payload size, acquisition
// continuous (where the camera has AcquisitionMode), then AcquisitionStart.
int startStreamOn(ArvCamera* camera, Stream& stream) {
    Error error;
    if (has(camera, "AcquisitionMode")) {
        arv_camera_set_acquisition_mode(camera, ARV_ACQUISITION_MODE_CONTINUOUS, error.out());
        if (error)
            return resultOf(error);
    }
    const guint payload = arv_camera_get_payload(camera, error.out());
    if (error)
        return resultOf(error);
    if (payload == 0)
        return kErrCamera;
    stream.stream = arv_camera_create_stream(camera, &onStreamEvent, &stream, error.out());
    if (!stream.stream)
        return error ? resultOf(error) : kErrCamera;
    for (guint i = 0; i < kBufferPool; ++i)
        arv_stream_push_buffer(stream.stream, arv_buffer_new_allocate(payload));
    stream.active.store(true, std::memory_order_release);
    arv_camera_start_acquisition(camera, error.out());
    if (error) {
        stream.active.store(false, std::memory_order_release);
        return resultOf(error);
    }
    return MV_OK;
}

class GenICamSession final : public Session {
public:
    // address: of a GigE Vision camera, which the watchdog then asks; 0 for other cameras,
    // whose loss only Aravis' control-lost signal tells.
    GenICamSession(ArvCamera* camera, uint32_t address) : camera_(camera), address_(address) {
        ArvDevice* device = arv_camera_get_device(camera_);
        LossesByDevice::instance().add(device, loss_);
        g_signal_connect(device, "control-lost", G_CALLBACK(onControlLost), nullptr);
        if (address_ != 0)
            watchdog_ = std::make_unique<Watch>(address_, loss_);
    }

    // A lost camera is let go of on a thread nobody waits for: leaving its control, and the end
    // of a call still waiting on it, would wait out Aravis' retries.
    ~GenICamSession() override {
        stopStream();
        watchdog_.reset();
        LossesByDevice::instance().remove(arv_camera_get_device(camera_));
        if (!lost()) {
            control_.reset();
            g_object_unref(camera_);
            return;
        }
        abandon([control = std::move(control_), camera = camera_]() mutable {
            control.reset();
            g_object_unref(camera);
        });
    }
    GenICamSession(const GenICamSession&) = delete;
    GenICamSession& operator=(const GenICamSession&) = delete;

    int width(uint32_t& value) override { return integer("Width", value); }
    int height(uint32_t& value) override { return integer("Height", value); }

    int pixelType(uint32_t& value) override {
        return call(value, [](ArvCamera* camera, uint32_t& out) {
            if (!has(camera, "PixelFormat"))
                return kErrFeature;
            Error error;
            const ArvPixelFormat format = arv_camera_get_pixel_format(camera, error.out());
            if (error)
                return resultOf(error);
            out = toMvPixelType(format);
            return MV_OK;
        });
    }

    int setEnum(const std::string& feature, uint32_t value) override {
        const char* entry = nullptr;
        if (const int result = enumEntry(feature, value, entry))
            return result;
        return call([feature, entry](ArvCamera* camera) {
            if (const int result = selectFrameStart(camera))
                return result;
            if (!has(camera, feature.c_str()) || !hasEntry(camera, feature.c_str(), entry))
                return kErrFeature;
            return setString(camera, feature.c_str(), entry);
        });
    }

    int command(const std::string& feature) override {
        if (feature != "TriggerSoftware")
            return kErrFeature;
        return call([](ArvCamera* camera) {
            if (const int result = selectFrameStart(camera))
                return result;
            if (!has(camera, "TriggerSoftware"))
                return kErrFeature;
            Error error;
            arv_camera_execute_command(camera, "TriggerSoftware", error.out());
            return resultOf(error);
        });
    }

    int setExposureAuto(uint32_t mode) override { return setAuto("ExposureAuto", mode); }
    int setBalanceWhiteAuto(uint32_t mode) override { return setAuto("BalanceWhiteAuto", mode); }

    int exposureRange(MvFloatValue& value) override { return range(kExposureTime, value); }
    int gainRange(MvFloatValue& value) override { return range(kGain, value); }
    int setExposure(float value) override { return setRanged(kExposureTime, value); }
    int setGain(float value) override { return setRanged(kGain, value); }

    int setBalanceRatio(Channel channel, uint32_t value) override {
        const char* entry = channel == Channel::Red     ? "Red"
                            : channel == Channel::Green ? "Green"
                                                        : "Blue";
        return call(
            [entry, value](ArvCamera* camera) { return setBalanceRatioOn(camera, entry, value); });
    }

    int startStream(FrameSink sink) override {
        if (!sink)
            return kErrParameter;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stream_)
            return kErrState;
        // A start the loss cuts short leaves the stream to the job, which ends it on the
        // control thread; it delivers nothing, as its session is lost.
        auto stream = std::make_shared<Stream>(camera_, std::move(sink), counts_, loss_);
        if (const int result =
                call([stream](ArvCamera* camera) { return startStreamOn(camera, *stream); }))
            return result;
        {
            std::lock_guard<std::mutex> statsLock(statsMutex_);
            statsStream_ = stream;
        }
        stream_ = std::move(stream);
        return MV_OK;
    }

    // No frame reaches the sink once this returns. From inside the sink the stream thread is
    // the caller: the stream then goes to the reaper, which ends it after the sink has
    // returned. A camera that refuses AcquisitionStop has still lost its stream here, so the
    // stop succeeds all the same. A lost camera is not asked to stop, and its stream is ended
    // on a thread nobody waits for.
    int stopStream() override {
        std::shared_ptr<Stream> stream;
        bool gone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!stream_)
                return kErrState;
            stream = std::move(stream_);
            stream->active.store(false, std::memory_order_release);
            gone = lost();
            if (!gone) {
                call([](ArvCamera* camera) {
                    Error error;
                    arv_camera_stop_acquisition(camera, error.out());
                    return MV_OK;
                });
                gone = loss_->lost();
            }
        }
        {
            std::lock_guard<std::mutex> statsLock(statsMutex_);
            addStreamCounts(stream->stream, endedStreams_);
            statsStream_.reset();
        }
        if (gone) {
            abandon([last = std::move(stream)]() mutable { last.reset(); });
        } else if (tInsideSink == stream.get()) {
            // The job holds the only reference; dropping it on this thread would join itself.
            Reaper::instance().post([last = std::move(stream)]() mutable { last.reset(); });
        }
        return MV_OK;
    }

    uint64_t incompleteFrames() const override { return counts_->incomplete.load(); }

    void streamStats(MvSimStreamStats& stats) const override {
        std::lock_guard<std::mutex> statsLock(statsMutex_);
        stats = endedStreams_;
        if (statsStream_)
            addStreamCounts(statsStream_->stream, stats);
        stats.framesCompleted = counts_->completed.load();
        stats.framesIncomplete = counts_->incomplete.load();
        stats.frameGaps = counts_->gaps.load();
    }

    int64_t lostAtMs() const override { return loss_->at(); }

private:
    // Runs op(camera, value) on the control thread and answers its result, with value copied to
    // out, or MVSIM_E_NO_ANSWER as soon as the camera is found lost, be it before or while op
    // waits on the camera. The op captures by value: it may outlive this call and the session.
    template <class Value, class Op>
    int call(Value& out, Op op) {
        if (loss_->lost())
            return MVSIM_E_NO_ANSWER;
        struct Slot {
            bool done = false;
            int result = MV_OK;
            Value value{};
        };
        auto slot = std::make_shared<Slot>();
        control_->post([camera = camera_, loss = loss_, slot, op = std::move(op)]() mutable {
            Value value{};
            const int result = op(camera, value);
            loss->settle([&] {
                slot->value = value;
                slot->result = result;
                slot->done = true;
            });
        });
        if (!loss_->awaitUnlessLost([&] { return slot->done; }))
            return MVSIM_E_NO_ANSWER;
        out = slot->value;
        return slot->result;
    }
    template <class Op>
    int call(Op op) {
        struct None {};
        None none;
        return call(none, [op = std::move(op)](ArvCamera* camera, None&) { return op(camera); });
    }

    // Lost already, or found not answering by one probe now: stop and destroy ask before they
    // would wait on the camera, so that a loss the watchdog has not seen yet costs no retries.
    bool lost() {
        if (loss_->lost())
            return true;
        if (address_ != 0 && !answers(address_))
            loss_->mark();
        return loss_->lost();
    }

    int range(const RangedFeature& feature, MvFloatValue& value) {
        return call(value, [f = &feature](ArvCamera* camera, MvFloatValue& out) {
            double min = 0, max = 0;
            if (const int result = bounds(camera, *f, min, max))
                return result;
            Error error;
            const double current = f->get(camera, error.out());
            if (error)
                return resultOf(error);
            out.fCurValue = static_cast<float>(current);
            out.fMax = static_cast<float>(max);
            out.fMin = static_cast<float>(min);
            return MV_OK;
        });
    }

    int setRanged(const RangedFeature& feature, float value) {
        if (std::isnan(value))
            return kErrParameter;
        return call([f = &feature, value](ArvCamera* camera) {
            double min = 0, max = 0;
            if (const int result = bounds(camera, *f, min, max))
                return result;
            if (!withinFloatBounds(value, min, max))
                return kErrRange;
            Error error;
            f->set(camera, clamped(value, min, max), error.out());
            return resultOf(error);
        });
    }

    int integer(const char* feature, uint32_t& value) {
        return call(value, [feature](ArvCamera* camera, uint32_t& out) {
            if (!has(camera, feature))
                return kErrFeature;
            Error error;
            const gint64 v = arv_camera_get_integer(camera, feature, error.out());
            if (error)
                return resultOf(error);
            if (v < 0 || v > std::numeric_limits<uint32_t>::max())
                return kErrCamera;
            out = static_cast<uint32_t>(v);
            return MV_OK;
        });
    }

    int setAuto(const char* feature, uint32_t mode) {
        const char* entry = autoEntry(mode);
        if (!entry)
            return kErrParameter;
        return call([feature, entry](ArvCamera* camera) {
            if (!has(camera, feature) || !hasEntry(camera, feature, entry))
                return kErrFeature;
            return setString(camera, feature, entry);
        });
    }

    std::mutex mutex_;  // guards stream_
    ArvCamera* camera_;
    const uint32_t address_;
    std::shared_ptr<Stream> stream_;
    const std::shared_ptr<FrameCounts> counts_ = std::make_shared<FrameCounts>();
    const std::shared_ptr<Loss> loss_ = std::make_shared<Loss>();
    // Aravis' feature tree is not safe for concurrent use: every camera call goes through here.
    std::shared_ptr<ControlThread> control_ = std::make_shared<ControlThread>();
    std::unique_ptr<Watch> watchdog_;
    // Guards the two below; never held while talking to the camera, so statistics come at once.
    mutable std::mutex statsMutex_;
    std::shared_ptr<Stream> statsStream_;  // the running stream
    MvSimStreamStats endedStreams_{};      // Aravis' counts of the streams that ended
};

GInetAddress* inetAddress(uint32_t address) {
    const uint32_t wire = htonl(address);
    return g_inet_address_new_from_bytes(reinterpret_cast<const guint8*>(&wire),
                                         G_SOCKET_FAMILY_IPV4);
}

std::string dotted(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The refusal of a camera that another application controls, with that application's address
// where the camera tells it (the primary application's address register; 0 when it does not).
int refuseControlled(uint32_t address, DeviceStatus& status) {
    uint32_t controller = 0;
    if (address == 0 || !readRegister(address, kPrimaryApplicationAddressRegister, controller))
        controller = 0;
    status.refuse(MVSIM_REFUSAL_OTHER_CONTROLLER,
                  controller != 0 ? "held by another controller (" + dotted(controller) + ")"
                                  : std::string("held by another controller"),
                  0, controller);
    return kErrAccess;
}

int refuseSilent(DeviceStatus& status, const std::string& text = "not answering") {
    status.refuse(MVSIM_REFUSAL_NOT_ANSWERING, text);
    return kErrCamera;
}

// The IPv4 address of a GigE Vision device, host order; 0 when it has none.
uint32_t addressOf(ArvGvDevice* device) {
    GSocketAddress* socket = arv_gv_device_get_device_address(device);
    if (!socket || !G_IS_INET_SOCKET_ADDRESS(socket))
        return 0;
    GInetAddress* inet = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(socket));
    if (!inet || g_inet_address_get_family(inet) != G_SOCKET_FAMILY_IPV4)
        return 0;
    uint32_t wire = 0;
    std::memcpy(&wire, g_inet_address_to_bytes(inet), sizeof wire);
    return ntohl(wire);
}

// Aravis takes the camera's control privilege when it creates a GigE Vision device; without it
// another controller holds the camera.
int wrapDevice(ArvDevice* device, std::unique_ptr<Session>& session, DeviceStatus& status) {
    uint32_t address = 0;
    if (ARV_IS_GV_DEVICE(device)) {
        auto* gv = reinterpret_cast<ArvGvDevice*>(device);
        address = addressOf(gv);
        if (!arv_gv_device_is_controller(gv)) {
            g_object_unref(device);
            return refuseControlled(address, status);
        }
    }
    Error error;
    ArvCamera* camera = arv_camera_new_with_device(device, error.out());
    g_object_unref(device);
    if (!camera)
        return error ? resultOf(error) : kErrCamera;
    session = std::make_unique<GenICamSession>(camera, address);
    return MV_OK;
}

}  // namespace

// The camera at address, by unicast: GVCP to address from the local address that routes there.
// A camera whose control-privilege register shows a controller is refused before Aravis tries
// to take control, which on refusal costs seconds of retries to take and to give back.
int openGigESession(uint32_t address, std::unique_ptr<Session>& session, DeviceStatus& status) {
    waitForTeardowns();
    uint32_t local = 0;
    if (!localAddressFor(address, local))
        return refuseSilent(status, "not answering (no route to " + dotted(address) + ")");
    uint32_t privilege = 0;
    if (!readRegister(address, kControlPrivilegeRegister, privilege))
        return refuseSilent(status);
    if (privilege & 0x3u)
        return refuseControlled(address, status);
    GInetAddress* interfaceAddress = inetAddress(local);
    GInetAddress* deviceAddress = inetAddress(address);
    Error error;
    ArvDevice* device = arv_gv_device_new(interfaceAddress, deviceAddress, error.out());
    g_object_unref(interfaceAddress);
    g_object_unref(deviceAddress);
    if (!device)
        return refuseSilent(status);
    return wrapDevice(device, session, status);
}

// A camera of Aravis' own device list (ordinary discovery), by its Aravis device id. For USB3
// Vision cameras exclusive use is the USB interface claim; a camera another program holds
// fails to open with kErrCamera, and its refusal gives Aravis' reason.
int openListedSession(const std::string& deviceId, std::unique_ptr<Session>& session,
                      DeviceStatus& status) {
    waitForTeardowns();
    Error error;
    ArvDevice* device = arv_open_device(deviceId.c_str(), error.out());
    if (!device) {
        const int result = error ? resultOf(error) : kErrCamera;
        refuseSilent(status, error ? std::string("could not be opened: ") + error.get()->message
                                   : std::string("not answering"));
        return result;
    }
    return wrapDevice(device, session, status);
}

}  // namespace mvsim::genicam
