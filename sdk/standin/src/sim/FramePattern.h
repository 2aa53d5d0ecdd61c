#pragma once
// Pixels of the simulated cameras: a moving test pattern and the frame-number stamp.

#include <cstddef>
#include <cstdint>

namespace mvsim::sim {

// Bytes per pixel of one of the four simulated pixel types.
uint32_t bytesPerPixel(uint32_t pixelType);

// Fills a frame with the test pattern of one pool slot.
void renderPattern(unsigned char* data, uint32_t width, uint32_t height, uint32_t pixelType,
                   uint32_t slot);

// Writes the frame number into row 0.
void stampFrameNumber(unsigned char* data, uint32_t width, uint32_t pixelType,
                      uint32_t frameNumber);

}  // namespace mvsim::sim
