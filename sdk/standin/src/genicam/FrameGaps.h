#pragma once
// Which frame ids of a stream never arrived, from the ids its buffers carry, in a few words of
// memory. Nothing here talks to a camera, so the rule can be checked on its own.

#include <cstdint>

namespace mvsim::genicam {

// Every buffer a stream finished, complete or not, is a frame that arrived. Its id is told only
// by a buffer whose leader came: Aravis 0.8 leaves a buffer whose leader was lost with the id
// of the frame it held before (or 0, never filled), an id that went by already. Such a buffer
// stands for the next id that has not come (Aravis finishes frames in order), and a late buffer
// whose own id has not come yet is that id. A frame id that never came is a gap; the count
// holds every id short of the newest that has not come (it falls by one when a late buffer
// fills one of the newest kWindow ids). Ids are those of GigE Vision: 16-bit block ids go
// 65535, 1, 2 ... (0 is no id); wider ones (extended ids) go on. An id further back than
// kWindow, followed by one just after it, is a camera that restarted its count: nothing is
// counted between.
class FrameGaps {
public:
    static constexpr uint64_t kWindow = 64;

    void arrived(uint64_t id);
    uint64_t gaps() const;

private:
    void advance(uint64_t steps);
    void restartAt(uint64_t id);
    uint64_t holes() const;

    bool started_ = false;
    uint64_t newest_ = 0;
    // Bit k: id newest_ - k (in the ids' own order) came; only the low known_ bits are ids of
    // this stream.
    uint64_t came_ = 0;
    uint64_t known_ = 0;
    uint64_t unplaced_ = 0;  // buffers since newest_ whose id told nothing
    uint64_t settled_ = 0;   // gaps that left the window
    // An id far back: the restart of the camera's count when the next id follows it.
    bool restartSeen_ = false;
    uint64_t restart_ = 0;
};

}  // namespace mvsim::genicam
