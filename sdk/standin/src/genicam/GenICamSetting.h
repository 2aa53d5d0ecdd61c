#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mvsim::genicam {

// What $MVSIM_GENICAM asks for; GENICAM.md describes the text.
struct Setting {
    bool discover = false;              // ordinary Aravis discovery (broadcasts on every interface)
    std::vector<uint32_t> addresses;    // IPv4 addresses in host order, reached by unicast only
    std::vector<std::string> rejected;  // items that are neither "discover" nor an address

    bool empty() const { return !discover && addresses.empty(); }
};

Setting parseSetting(const std::string& text);

}  // namespace mvsim::genicam
