#include "GenICamSetting.h"

#include <arpa/inet.h>

#include <algorithm>

namespace mvsim::genicam {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Items are separated by commas; blanks around an item are dropped, empty items skipped.
// Addresses are dotted IPv4 literals only: a host name would need a name lookup, which is
// traffic of its own. An address listed twice is reached once, in the place it first appears.
Setting parseSetting(const std::string& text) {
    Setting setting;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(',', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = trimmed(text.substr(begin, end - begin));
        begin = end + 1;
        if (item.empty())
            continue;
        if (item == "discover") {
            setting.discover = true;
            continue;
        }
        in_addr address{};
        if (inet_pton(AF_INET, item.c_str(), &address) != 1) {
            setting.rejected.push_back(item);
            continue;
        }
        const uint32_t value = ntohl(address.s_addr);
        if (std::find(setting.addresses.begin(), setting.addresses.end(), value) ==
            setting.addresses.end())
            setting.addresses.push_back(value);
    }
    return setting;
}

}  // namespace mvsim::genicam
