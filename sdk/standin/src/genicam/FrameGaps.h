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

    bool m_started = false;
    uint64_t m_newest = 0;
    // Bit k: id m_newest - k (in the ids' own order) came; only the low m_known bits are ids of
    // this stream.
    uint64_t m_came = 0;
    uint64_t m_known = 0;
    uint64_t m_unplaced = 0;  // buffers since m_newest whose id told nothing
    uint64_t m_settled = 0;   // gaps that left the window
    // An id far back: the restart of the camera's count when the next id follows it.
    bool m_restartSeen = false;
    uint64_t m_restart = 0;
};

}  // namespace mvsim::genicam
