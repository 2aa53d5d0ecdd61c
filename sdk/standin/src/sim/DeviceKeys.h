#pragma once
// The keys of the device file: the text helpers its reader shares, and how each key's value
// fills a camera's description.

#include <string>

#include "MvSimControl.h"

namespace mvsim::sim {

std::string trim(const std::string& s);
std::string lower(std::string s);
std::string shown(const std::string& text);

std::string setField(MvSimDevice& d, const std::string& key, const std::string& value);

}  // namespace mvsim::sim
