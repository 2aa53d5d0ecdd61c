#include "SimStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "FramePattern.h"

namespace mvsim::sim {

namespace {

constexpr uint32_t kPoolSlots = 8;
// Pools stay below this many bytes (at least two slots), and a single frame beyond the
// limit makes the camera refuse to open rather than exhaust memory.
constexpr size_t kPoolBudget = size_t{256} << 20;
constexpr size_t kMaxFrameBytes = size_t{1} << 30;

}  // namespace

Stream::Stream(std::shared_ptr<SimCamera> camera, std::shared_ptr<World> world, const Clock& clock)
    : m_camera(std::move(camera)), m_world(std::move(world)), m_model(m_camera->model, clock) {
    const MvSimDevice& description = m_camera->model.description;
    m_frameBytes =
        size_t{description.width} * description.height * bytesPerPixel(description.pixelType);
    if (m_frameBytes > kMaxFrameBytes)
        throw std::bad_alloc();
    const size_t slots = std::clamp<size_t>(kPoolBudget / m_frameBytes, 2, kPoolSlots);
    m_pool.resize(slots);
    // Not initialised here: each slot is rendered before its first use.
    for (Slot& s : m_pool) s.data.reset(new unsigned char[m_frameBytes]);
}

void Stream::start(FrameSink sink) {
    m_sink = std::make_shared<const FrameSink>(std::move(sink));
    m_model.start();
    m_wake.notify_all();
}

void Stream::stop() {
    m_model.stop();
    m_sink.reset();
    m_wake.notify_all();
}

void Stream::quit() {
    stop();
    m_quit = true;
}

void Stream::triggerSettingsChanged() {
    m_model.triggerSettingsChanged();
    m_wake.notify_all();
}

void Stream::edge(uint64_t pulse) {
    std::lock_guard<std::mutex> lock(m_camera->lock);
    trigger(kTriggerLine0, pulse);
}

void Stream::trigger(uint32_t source, uint64_t pulse) {
    switch (m_model.trigger(source, pulse)) {
        case StreamModel::TriggerOutcome::Missed:
            m_world->triggersMissed.fetch_add(1, std::memory_order_relaxed);
            break;
        case StreamModel::TriggerOutcome::Taken:
            m_wake.notify_all();
            break;
        case StreamModel::TriggerOutcome::Ignored:
            break;
    }
}

// Waits on the steady clock, which is what the stand-in's cameras run on (see Clock.h).
void Stream::run() {
    MvFrameOutInfo info;
    std::memset(&info, 0, sizeof(info));
    std::unique_lock<std::mutex> lock(m_camera->lock);
    while (!m_quit) {
        const StreamModel::Step step = m_model.next();
        switch (step.kind) {
            case StreamModel::Step::Kind::Idle:
                m_wake.wait(lock);
                break;
            case StreamModel::Step::Kind::Wait:
                m_wake.wait_until(lock, step.at);
                break;
            case StreamModel::Step::Kind::Drop:
                break;
            case StreamModel::Step::Kind::Deliver: {
                std::shared_ptr<const FrameSink> sink = m_sink;
                m_delivering = true;
                lock.unlock();
                deliver(*sink, step, info);
                sink.reset();
                lock.lock();
                m_delivering = false;
                break;
            }
        }
    }
}

// The device timestamp is readOut in nanoseconds of the monotonic clock: when the camera's
// schedule had the frame read out (free run: its slot at the rate and sensor timing; trigger:
// the end of the exposure and readout its trigger began), not when this thread got to it.
void Stream::deliver(const FrameSink& sink, const StreamModel::Step& step, MvFrameOutInfo& info) {
    const uint32_t number = step.number;
    const TimePoint readOut = step.at;
    const MvSimDevice& description = m_camera->model.description;
    const uint32_t slotIndex = static_cast<uint32_t>(m_next);
    Slot& slot = m_pool[m_next];
    m_next = (m_next + 1) % m_pool.size();
    // Only a frame that answers a trigger carries the trigger's number: a free-running frame
    // has the pattern there, so a slot stamped so is drawn afresh before it runs free.
    if (slot.dirty || (step.trigger == 0 && slot.triggerStamped)) {
        renderPattern(slot.data.get(), description.width, description.height, description.pixelType,
                      slotIndex);
        slot.dirty = false;
        slot.triggerStamped = false;
    }
    stampFrameNumber(slot.data.get(), description.width, description.pixelType, number);
    if (step.trigger != 0) {
        stampTriggerNumber(slot.data.get(), description.width, description.pixelType, step.trigger);
        slot.triggerStamped = true;
    }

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

    // In poison mode the C layer overwrites the buffer once the callback returned; looked at on
    // both sides so a mode switched during the call still gets the slot rendered afresh.
    const bool poisonBefore = poisonEnabled();
    sink(slot.data.get(), &info);
    if (poisonBefore || poisonEnabled())
        slot.dirty = true;
}

}  // namespace mvsim::sim
