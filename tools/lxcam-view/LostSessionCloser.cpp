#include "LostSessionCloser.h"

#include <chrono>

namespace lxview {

void LostSessionCloser::close(std::unique_ptr<ViewerCamera> session) {
    m_key = session->key();
    // The session ends inside the task: the task's function object itself may outlive it.
    m_closing = std::async(std::launch::async,
                           [session = std::move(session)]() mutable { session.reset(); });
}

bool LostSessionCloser::finished(bool wait) {
    if (!m_closing.valid())
        return false;
    if (!wait && m_closing.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    m_closing.get();
    return true;
}

}  // namespace lxview
