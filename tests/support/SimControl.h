#pragma once
// Test helpers over the stand-in's control interface; they know nothing of the module.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "MvSimControl.h"

namespace lxtest {

// A simulated camera with the ranges of the stand-in's built-in ones: exposure 15 .. 1000000,
// gain 0 .. 24.
MvSimDevice simDevice(const std::string& model, const std::string& serial,
                      std::uint32_t transport = MVSIM_TRANSPORT_GIGE, std::uint32_t width = 64,
                      std::uint32_t height = 48, std::uint32_t pixelType = MV_PIXEL_MONO8,
                      double frameRate = 0);
void setDevices(const std::vector<MvSimDevice>& devices);
std::vector<std::string> journal();
MvSimCounters counters();
// Waits until the stand-in says that the stream of the device (serial), or of every open device
// (null), has nothing more to deliver (MvSim_GetStreamIdle); false when it does not say so in
// time. Once true, and with no trigger taken, counters().framesDelivered is final: what a test
// compares the frames its host saw with, instead of sleeping to see that no more come.
bool waitStreamIdle(const char* serial = nullptr,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The frame number the stand-in stamps into row 0: bit 31 - i in the first byte of pixel i,
// 0 where the row is narrower than 32 pixels.
std::uint32_t frameStamp(const unsigned char* data, std::uint32_t width,
                         std::uint32_t bytesPerPixel);

}  // namespace lxtest
