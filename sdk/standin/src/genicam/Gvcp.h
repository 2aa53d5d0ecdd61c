#pragma once
// The few GVCP requests the provider sends itself, each by unicast to one camera address:
// discovery of the listed addresses, and a read of the control-privilege register. Nothing here
// broadcasts.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MvCameraControl.h"

namespace mvsim::genicam {

constexpr uint16_t kGvcpPort = 3956;
constexpr std::size_t kDiscoveryAckSize = 8 + 248;      // header, then bootstrap bytes 0x00-0xF7
constexpr uint32_t kControlPrivilegeRegister = 0x0A00;  // CCP: bit 0 exclusive, bit 1 control
constexpr uint32_t kPrimaryApplicationAddressRegister = 0x0A14;  // the controller's IPv4 address

struct DiscoveredCamera {
    uint32_t address;  // the address that answered, host order
    MvDeviceInfo info;
};

bool parseDiscoveryAck(const unsigned char* packet, std::size_t size, uint16_t ackId,
                       MvDeviceInfo& info);
std::vector<DiscoveredCamera> discoverDirected(const std::vector<uint32_t>& addresses);
bool readRegister(uint32_t address, uint32_t reg, uint32_t& value);
bool localAddressFor(uint32_t address, uint32_t& local);

}  // namespace mvsim::genicam
