#pragma once
// The simulated cameras' descriptions: the built-in set and the INI-like device file.

#include <string>
#include <vector>

#include "MvSimControl.h"

namespace mvsim::sim {

std::vector<MvSimDevice> builtInDevices();

// The largest device file read; anything longer is refused rather than read into memory.
constexpr size_t kMaxDeviceFileBytes = size_t{1} << 20;

std::string checkDevice(const MvSimDevice& device, std::string* faultyKey = nullptr);

bool parseDeviceFile(const std::string& text, std::vector<MvSimDevice>& devices,
                     std::string& error);

std::vector<MvSimDevice> configuredDevices(std::string& error);

}  // namespace mvsim::sim
