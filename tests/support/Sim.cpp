#include "Sim.h"

namespace lxtest {

void FrameCollector::OnImageReady(ICameraObject* camera) {
    m_frames.add({camera, camera->m_nFrameCount, camera->m_nWidth, camera->m_nHeight,
                  camera->m_nBitsPerPixel, camera->m_ePixelFormat, camera->m_pImageData,
                  frameStamp(camera->m_pImageData, static_cast<std::uint32_t>(camera->m_nWidth),
                             static_cast<std::uint32_t>(camera->m_nBitsPerPixel / 8))});
}

}  // namespace lxtest
