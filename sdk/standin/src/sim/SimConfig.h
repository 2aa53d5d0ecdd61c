#pragma once
// The simulated cameras' descriptions: the built-in set and the INI-like device file.

#include <string>
#include <vector>

#include "MvSimControl.h"

namespace mvsim::sim {

std::vector<MvSimDevice> builtInDevices();

// Empty when the description is usable, otherwise why not.
std::string checkDevice(const MvSimDevice& device);

// Parses the text of a device file. On failure answers false and sets error to a message
// naming the line.
bool parseDeviceFile(const std::string& text, std::vector<MvSimDevice>& devices,
                     std::string& error);

// The devices of the file named by $MVSIM_DEVICES, or the built-in set when it is unset or the
// file is unusable (then with a message on stderr).
std::vector<MvSimDevice> configuredDevices();

}  // namespace mvsim::sim
