#pragma once

#include <QString>
#include <future>
#include <memory>

#include "ViewerCamera.h"

namespace lxview {

// A lost camera's session, closed on a thread of its own: against a camera that does not
// answer, each stop waits for the SDK's own timeouts, and the window is to stay responsive
// meanwhile.
class LostSessionCloser {
public:
    // Starts closing session (not null) off the caller's thread.
    void close(std::unique_ptr<ViewerCamera> session);
    // Whether a session closing finished since the last call; with wait, after waiting for it.
    bool finished(bool wait);
    // The key of the camera closed last.
    const QString& key() const { return m_key; }

private:
    std::future<void> m_closing;
    QString m_key;
};

}  // namespace lxview
