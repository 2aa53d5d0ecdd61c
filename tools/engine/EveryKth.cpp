#include "EveryKth.h"

#include "contract/ICameraObject.h"
#include "host/CameraFrame.h"

namespace lxcam {

// On the SDK's thread, inside the intake's lock, so that a frame counted is a frame offered
// once the host's loop sees it: the grab may end at this very frame.
void EveryKth::take(const ICameraObject& camera, std::int64_t index, Clock::time_point arrival) {
    if (m_tooLarge.load())
        return;
    if (!m_sawFirst.load()) {
        m_firstFormat = announcedFormat(camera);
        m_sawFirst.store(true);
        if (m_writer.poolBytes > 0 && frameByteCount(m_firstFormat) > m_writer.poolBytes) {
            m_tooLarge.store(true);
            return;
        }
    }
    if (m_every <= 0 || index % m_every != 0)
        return;
    if (camera.m_ePixelFormat == None && !m_writer.takesUnformatted)
        ++m_savesWithoutFormat;
    else
        m_writer.offer(camera, index, arrival);
}

bool EveryKth::failed() const {
    return m_tooLarge.load() || (m_writer.writeFailed && m_writer.writeFailed());
}

FrameFormat EveryKth::firstFormat() const {
    return m_sawFirst.load() ? m_firstFormat : FrameFormat{};
}

}  // namespace lxcam
