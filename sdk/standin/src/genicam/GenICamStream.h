#pragma once
// The stream of a GenICam session: Aravis' stream and its buffers, the frames handed to the
// sink on Aravis' stream thread, the session's statistics, and the teardowns that cannot run
// where they are asked for.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "AravisHelpers.h"
#include "FrameGaps.h"
#include "Liveness.h"
#include "MvSimControl.h"
#include "Provider.h"

namespace mvsim::genicam {

// What the stream threads of a session saw, in its own counts (the packet counts are Aravis').
struct FrameCounts {
    std::atomic<uint64_t> completed{0};
    std::atomic<uint64_t> incomplete{0};
    std::atomic<uint64_t> gaps{0};  // frame ids the camera used that never arrived (FrameGaps)
};

// What the stream thread uses. It outlives the session when the session ends inside the sink,
// and holds its own reference to the camera, whose device the stream writes to as it ends.
// Never destroyed on the stream thread: the last reference to the ArvStream joins that thread.
struct Stream {
    Stream(ArvCamera* cam, FrameSink frameSink, std::shared_ptr<FrameCounts> frameCounts,
           std::shared_ptr<Loss> sessionLoss)
        : camera(Ref<ArvCamera>::share(cam)),
          sink(std::move(frameSink)),
          counts(std::move(frameCounts)),
          loss(std::move(sessionLoss)) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    const Ref<ArvCamera> camera;  // before stream: released after it
    FrameSink sink;
    // Set once the stream is complete; the stream thread reads it before anything else.
    std::atomic<bool> active{false};
    std::shared_ptr<FrameCounts> counts;
    std::shared_ptr<Loss> loss;
    FrameGaps frameIds;        // the stream thread's own
    uint64_t gapsCounted = 0;  // frameIds' gaps as counts->gaps has them; the stream thread's own
    // Last, so that it goes first: its release joins the stream thread, which may be inside
    // the sink, or about to read the members above, until then.
    Ref<ArvStream> stream;
};

int startStreamOn(ArvCamera* camera, Stream& stream);
bool insideSinkOf(const Stream& stream);
void releaseAfterSink(std::shared_ptr<Stream> stream);
void waitForTeardowns();

// The statistics of a session's streams: the running one's and those that ended.
class StreamStats {
public:
    explicit StreamStats(std::shared_ptr<const FrameCounts> counts) : m_counts(std::move(counts)) {}
    void started(const std::shared_ptr<Stream>& stream);
    void ended(const Stream& stream);
    void read(MvSimStreamStats& stats) const;

private:
    const std::shared_ptr<const FrameCounts> m_counts;
    // Never held while talking to the camera, so statistics come at once.
    mutable std::mutex m_mutex;
    std::shared_ptr<Stream> m_running;
    MvSimStreamStats m_ended{};  // Aravis' counts of the streams that ended
};

}  // namespace mvsim::genicam
