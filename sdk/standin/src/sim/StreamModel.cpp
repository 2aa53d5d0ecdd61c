#include "StreamModel.h"

#include <algorithm>

namespace mvsim::sim {

StreamModel::StreamModel(CameraModel& camera, const Clock& clock)
    : m_camera(camera), m_clock(clock) {
    const double rate = camera.description.frameRate;
    if (rate > 0) {
        const double seconds = std::min(1.0 / rate, 3600.0);
        m_ratePeriod = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    }
}

void StreamModel::start() {
    m_frameNumber = 0;
    m_softwareTriggers = 0;
    m_pending.clear();
    m_streaming = true;
}

void StreamModel::stop() {
    m_streaming = false;
    m_pending.clear();
}

void StreamModel::triggerSettingsChanged() {
    m_pending.clear();
}

// A trigger reaching the open camera: it exposes a frame only while the stream runs with the
// trigger on that source; otherwise it is taken and ignored, as a camera would. A timed camera
// still exposing or reading out the frame of an earlier trigger misses it, as a real sensor
// does; the frame of a trigger it takes is ready once read out.
StreamModel::TriggerOutcome StreamModel::trigger(uint32_t source, uint64_t pulse) {
    if (!m_streaming || m_camera.triggerMode() != 1 || m_camera.triggerSource() != source)
        return TriggerOutcome::Ignored;
    const uint64_t number = source == kTriggerSoftware ? ++m_softwareTriggers : pulse;
    const TimePoint now = m_clock.now();
    TimePoint ready = now;
    if (m_camera.timed()) {
        if (now < m_busyUntil) {
            ++m_stats.triggersMissed;
            return TriggerOutcome::Missed;
        }
        m_busyUntil = now + m_camera.frameTime();
        ready = m_busyUntil;
    }
    m_pending.push_back({ready, static_cast<uint32_t>(number)});
    return TriggerOutcome::Taken;
}

// Free run: a timed camera's first frame comes one exposure and readout after the start; then
// the frames follow at the configured rate, or as fast as the exposure (which the host may
// change meanwhile) and the readout allow. A frame whose slot has passed (the host held the
// previous callback) was read out on schedule and waited in the camera's buffer; the next one
// is read out no sooner than a frame time from now, so there is no burst to catch up.
// Trigger: a frame is read out at the end of the exposure and readout its trigger began,
// however late it goes out.
StreamModel::Step StreamModel::next() {
    const TimePoint now = m_clock.now();
    if (m_dueAfterPause) {
        m_due = now + m_camera.frameTime();
        m_dueAfterPause = false;
    }
    if (idle()) {
        m_dueAfterPause = true;
        return {Step::Kind::Idle};
    }
    TimePoint readOut = now;
    if (m_camera.triggerMode() == 1) {
        const Pending first = m_pending.front();
        if (m_camera.timed()) {
            if (now < first.ready)
                return {Step::Kind::Wait, first.ready};
            readOut = first.ready;
        }
        m_pending.pop_front();
        return frame(readOut, first.trigger);
    }
    const Duration frameTime = m_camera.frameTime();
    const Duration period = std::max(m_ratePeriod, frameTime);
    if (period != Duration::zero()) {
        if (now < m_due)
            return {Step::Kind::Wait, m_due};
        readOut = m_due;
        m_due = std::max(m_due + period, now + frameTime);
    }
    return frame(readOut, 0);
}

// Not streaming, lost (a lost session stays silent even for the triggers it takes), or
// waiting for a trigger with none pending.
bool StreamModel::idle() const {
    if (!m_streaming || m_camera.vanished || m_lostAtMs.load() != 0)
        return true;
    return m_camera.triggerMode() == 1 && m_pending.empty();
}

// Numbers the frame, spending the camera's fault script: skipped numbers first, then frames
// that stay incomplete.
StreamModel::Step StreamModel::frame(TimePoint readOut, uint32_t trigger) {
    CameraModel::FaultScript& faults = m_camera.faults;
    if (faults.numbersToSkip != 0) {
        m_frameNumber += faults.numbersToSkip;
        m_stats.frameGaps += faults.numbersToSkip;
        faults.numbersToSkip = 0;
    }
    const uint32_t number = ++m_frameNumber;
    if (faults.incompleteToCome != 0) {
        --faults.incompleteToCome;
        ++m_stats.framesIncomplete;
        m_stats.packetsMissing += faults.missingPacketsEach;
        return {Step::Kind::Drop, readOut, number, trigger};
    }
    ++m_stats.framesCompleted;
    return {Step::Kind::Deliver, readOut, number, trigger};
}

void StreamModel::lose(int64_t atMs) {
    int64_t expected = 0;
    m_lostAtMs.compare_exchange_strong(expected, atMs);
}

}  // namespace mvsim::sim
