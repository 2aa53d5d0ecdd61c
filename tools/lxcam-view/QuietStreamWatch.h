#pragma once

#include <QElapsedTimer>
#include <cstdint>

namespace lxview {

// Tells when a free-running stream went quiet without a word from the SDK, and when it came
// back. The window asks it at each status refresh with the session's count of frames.
class QuietStreamWatch {
public:
    enum class Verdict {
        Unchanged,  // nothing to tell
        Back,       // frames came again after the quiet was told: the report is to go
        Quiet,      // no frame for quietMs(): to be told (again)
    };

    // A camera just opened: no frames counted, no quiet told.
    void reset();
    // Grabbing (re)started: the quiet is measured from now.
    void restart();
    // received: the session's frames so far; sessionFps gives the frame period the bound waits
    // three of, asked only when no frame came; watched: free-running and grabbing.
    template <typename SessionFps>
    Verdict check(std::int64_t received, SessionFps sessionFps, bool watched);
    // How long the stream has been quiet (since its last new frame or its start).
    std::int64_t quietMs() const { return m_sinceFrame.elapsed(); }

private:
    Verdict arrived(std::int64_t received);
    Verdict quiet(double sessionFps, bool watched);

    std::int64_t m_lastReceived = 0;
    QElapsedTimer m_sinceFrame;
    bool m_told = false;
};

template <typename SessionFps>
QuietStreamWatch::Verdict QuietStreamWatch::check(std::int64_t received, SessionFps sessionFps,
                                                  bool watched) {
    if (received != m_lastReceived)
        return arrived(received);
    return quiet(sessionFps(), watched);
}

}  // namespace lxview
