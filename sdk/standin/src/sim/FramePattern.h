#pragma once
// Pixels of the simulated cameras: a moving test pattern and the stamp of frame and trigger
// numbers.

#include <cstddef>
#include <cstdint>

namespace mvsim::sim {

// Whether a simulated camera can deliver this pixel type.
bool isSimulatedPixelType(uint32_t pixelType);

// Bytes per pixel of a simulated pixel type.
uint32_t bytesPerPixel(uint32_t pixelType);

// Fills a frame with the test pattern of one pool slot.
void renderPattern(unsigned char* data, uint32_t width, uint32_t height, uint32_t pixelType,
                   uint32_t slot);

// Writes the frame number into pixels 0 .. 31 of row 0.
void stampFrameNumber(unsigned char* data, uint32_t width, uint32_t pixelType,
                      uint32_t frameNumber);
// Writes the number of the trigger the frame answers (0 in free run) into pixels 32 .. 63.
void stampTriggerNumber(unsigned char* data, uint32_t width, uint32_t pixelType,
                        uint32_t triggerNumber);

}  // namespace mvsim::sim
