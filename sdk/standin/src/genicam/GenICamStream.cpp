#include "GenICamStream.h"

#include <utility>

#include "GenICamMapping.h"
#include "SerialWorker.h"

namespace mvsim::genicam {

namespace {

// Buffers a stream owns; the stream thread fills them in turn and each delivered one goes back
// to the pool as soon as the sink has returned.
constexpr guint kBufferPool = 8;

// The stream whose sink this thread is running, if any.
thread_local const Stream* tInsideSink = nullptr;

class InsideSink {
public:
    explicit InsideSink(const Stream* stream) : m_previous(tInsideSink) { tInsideSink = stream; }
    ~InsideSink() { tInsideSink = m_previous; }
    InsideSink(const InsideSink&) = delete;
    InsideSink& operator=(const InsideSink&) = delete;

private:
    const Stream* m_previous;
};

// Runs the stream teardowns that cannot run where they are asked for. Inside the sink the
// caller is the stream thread itself, and ending the stream joins that thread, which would
// wait forever there; this worker ends it once the sink has returned. It lives until the
// process exits, where the teardowns still pending are abandoned, and so done: a job here only
// lets go of its stream.
SerialWorker& teardowns() {
    static SerialWorker worker;
    return worker;
}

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
// are not the camera's fault). Every buffer, complete or not, is a frame that arrived; the ids
// that never did are the session's frame gaps (FrameGaps.h).
void onStreamEvent(void* data, ArvStreamCallbackType type, ArvBuffer* buffer) {
    if (type != ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE || !buffer)
        return;
    auto* stream = static_cast<Stream*>(data);
    if (!stream->active.load(std::memory_order_acquire) || stream->loss->lost())
        return;
    ArvStream* arvStream = stream->stream.get();
    while (ArvBuffer* done = arv_stream_try_pop_buffer(arvStream))
        arv_stream_push_buffer(arvStream, done);
    stream->frameIds.arrived(arv_buffer_get_frame_id(buffer));
    const uint64_t gaps = stream->frameIds.gaps();
    if (gaps > stream->gapsCounted)
        stream->counts->gaps.fetch_add(gaps - stream->gapsCounted, std::memory_order_relaxed);
    else if (gaps < stream->gapsCounted)
        stream->counts->gaps.fetch_sub(stream->gapsCounted - gaps, std::memory_order_relaxed);
    stream->gapsCounted = gaps;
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

}  // namespace

// On the session's control thread: a stream with a pool of kBufferPool buffers of the camera's
// payload size, acquisition continuous (where the camera has AcquisitionMode), then
// AcquisitionStart. Frames reach the stream's sink from then on.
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
    stream.stream = Ref<ArvStream>::adopt(
        arv_camera_create_stream(camera, &onStreamEvent, &stream, error.out()));
    if (!stream.stream)
        return error ? resultOf(error) : kErrCamera;
    for (guint i = 0; i < kBufferPool; ++i)
        arv_stream_push_buffer(stream.stream.get(), arv_buffer_new_allocate(payload));
    stream.active.store(true, std::memory_order_release);
    arv_camera_start_acquisition(camera, error.out());
    if (error) {
        stream.active.store(false, std::memory_order_release);
        return resultOf(error);
    }
    return MV_OK;
}

// Whether this thread is running the sink of stream: a stop or destroy from inside the frame
// callback.
bool insideSinkOf(const Stream& stream) {
    return tInsideSink == &stream;
}

// For a stream stopped from inside its own sink, given as its last reference: the stream is
// let go of (its thread joined) once the sink has returned.
void releaseAfterSink(std::shared_ptr<Stream> stream) {
    teardowns().post([last = std::move(stream)]() mutable { last.reset(); });
}

// Waits for earlier teardowns, so that a camera released from inside a sink has left the
// camera's control before it is opened again. Inside a sink that wait could be for the very
// thread that waits, so it is skipped there.
void waitForTeardowns() {
    if (!tInsideSink)
        teardowns().drain();
}

void StreamStats::started(const std::shared_ptr<Stream>& stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = stream;
}

// The stream's Aravis counts join those of the streams that ended before.
void StreamStats::ended(const Stream& stream) {
    std::lock_guard<std::mutex> lock(m_mutex);
    addStreamCounts(stream.stream.get(), m_ended);
    m_running.reset();
}

// The provider's own frame counts, and Aravis' counts summed over the session's streams.
void StreamStats::read(MvSimStreamStats& stats) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    stats = m_ended;
    if (m_running)
        addStreamCounts(m_running->stream.get(), stats);
    stats.framesCompleted = m_counts->completed.load();
    stats.framesIncomplete = m_counts->incomplete.load();
    stats.frameGaps = m_counts->gaps.load();
}

}  // namespace mvsim::genicam
