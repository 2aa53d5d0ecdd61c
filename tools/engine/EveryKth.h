#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "FrameConsumer.h"
#include "host/FrameImage.h"

namespace lxcam {

// Hands every K-th frame to a writer that copies it into a pool of its own and writes it on its
// own threads (lxcam's --save-every: every K-th frame as a PNG; lxcam record: K = 1, every frame
// into the recording). The writer's offer must copy and return; a full pool is the writer's to
// count. A frame announced as None goes only to a writer that takes such frames (raw bytes);
// otherwise it is counted here as a save without a format. The first frame also tells whether
// the pool can hold a frame of this camera at all: when it cannot, nothing is offered and the
// grab ends.
class EveryKth final : public FrameConsumer {
public:
    struct Writer {
        std::function<void(const ICameraObject&, std::int64_t, Clock::time_point)> offer;
        bool takesUnformatted = false;
        std::uint64_t poolBytes = 0;        // 0: not checked
        std::function<bool()> writeFailed;  // may be empty
    };

    EveryKth(std::int64_t every, Writer writer) : m_every(every), m_writer(std::move(writer)) {}

    void take(const ICameraObject& camera, std::int64_t index, Clock::time_point arrival) override;
    bool failed() const override;

    // Frames it was to save that were announced as None: no layout to write them by.
    std::int64_t savesWithoutFormat() const { return m_savesWithoutFormat.load(); }
    // Set when the pool holds no frame of this camera: the frame that showed it.
    bool poolHoldsNoFrame() const { return m_tooLarge.load(); }
    FrameFormat firstFormat() const;

private:
    const std::int64_t m_every;
    const Writer m_writer;
    std::atomic<std::int64_t> m_savesWithoutFormat{0};
    std::atomic<bool> m_tooLarge{false};
    std::atomic<bool> m_sawFirst{false};
    FrameFormat m_firstFormat;  // written before m_sawFirst is set, read after
};

}  // namespace lxcam
