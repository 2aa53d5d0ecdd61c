#include "Gvcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

namespace mvsim::genicam {

namespace {

constexpr unsigned char kGvcpKey = 0x42;
constexpr unsigned char kFlagAckRequired = 0x01;  // and not 0x10: no broadcast answer allowed
constexpr uint16_t kDiscoveryCmd = 0x0002;
constexpr uint16_t kDiscoveryAck = 0x0003;
constexpr uint16_t kReadRegCmd = 0x0080;
constexpr uint16_t kReadRegAck = 0x0081;
// A camera that does not answer three tries 200 ms apart is taken as absent.
constexpr int kAttempts = 3;
constexpr int kWaitMs = 200;

uint16_t be16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t be32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void putBe16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
void putBe32(unsigned char* p, uint32_t v) {
    putBe16(p, static_cast<uint16_t>(v >> 16));
    putBe16(p + 2, static_cast<uint16_t>(v));
}

sockaddr_in endpoint(uint32_t address, uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    return peer;
}

class Socket {
public:
    Socket() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// One GVCP command (header plus payload) to each address, repeated for those that have not
// answered, then answers collected until all came or the tries are spent. Request i carries
// id i + 1; an answer counts only from the asked address and the GVCP port, with that id, and
// when accept takes it. An address without a route is given up at once: nothing is sent.
void exchange(const std::vector<uint32_t>& addresses, uint16_t command,
              const std::vector<unsigned char>& payload,
              const std::function<bool(std::size_t, const unsigned char*, std::size_t)>& accept) {
    const std::size_t n = addresses.size();
    std::vector<bool> done(n, false);
    Socket sock;
    if (sock.fd() < 0 || n == 0 || n > 0xFFFF)
        return;

    std::vector<unsigned char> packet(8 + payload.size());
    packet[0] = kGvcpKey;
    packet[1] = kFlagAckRequired;
    putBe16(&packet[2], command);
    putBe16(&packet[4], static_cast<uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), packet.begin() + 8);

    std::size_t open = n;
    for (int attempt = 0; attempt < kAttempts && open > 0; ++attempt) {
        for (std::size_t i = 0; i < n; ++i) {
            if (done[i])
                continue;
            putBe16(&packet[6], static_cast<uint16_t>(i + 1));
            const sockaddr_in peer = endpoint(addresses[i], kGvcpPort);
            if (sendto(sock.fd(), packet.data(), packet.size(), 0,
                       reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0) {
                done[i] = true;
                --open;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (open > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{sock.fd(), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            unsigned char answer[1024];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t size = recvfrom(sock.fd(), answer, sizeof answer, 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (size < 8 || from.sin_family != AF_INET || ntohs(from.sin_port) != kGvcpPort)
                continue;
            const uint16_t id = be16(answer + 6);
            if (id == 0 || id > n)
                continue;
            const std::size_t i = id - 1u;
            if (done[i] || ntohl(from.sin_addr.s_addr) != addresses[i])
                continue;
            if (!accept(i, answer, static_cast<std::size_t>(size)))
                continue;
            done[i] = true;
            --open;
        }
    }
}

}  // namespace

// The acknowledge carries the bootstrap registers 0x0000-0x00F7, whose layout the device
// record's GigE block repeats field for field; texts are copied with their full field width,
// so a text that fills its field arrives without a terminator, as the camera sent it.
bool parseDiscoveryAck(const unsigned char* packet, std::size_t size, uint16_t ackId,
                       MvDeviceInfo& info) {
    if (size < kDiscoveryAckSize)
        return false;
    if (be16(packet) != 0 || be16(packet + 2) != kDiscoveryAck || be16(packet + 6) != ackId)
        return false;
    if (be16(packet + 4) < kDiscoveryAckSize - 8)
        return false;
    const unsigned char* b = packet + 8;
    std::memset(&info, 0, sizeof info);
    info.nMajorVer = be16(b + 0x00);
    info.nMinorVer = be16(b + 0x02);
    info.nMacAddrHigh = be16(b + 0x0A);
    info.nMacAddrLow = be32(b + 0x0C);
    info.nTLayerType = MV_GIGE_DEVICE;
    MvGigEInfo& gige = info.SpecialInfo.stGigEInfo;
    gige.nIpCfgOption = be32(b + 0x10);
    gige.nIpCfgCurrent = be32(b + 0x14);
    gige.nCurrentIp = be32(b + 0x24);
    gige.nCurrentSubNetMask = be32(b + 0x34);
    gige.nDefaultGateWay = be32(b + 0x44);
    std::memcpy(gige.chManufacturerName, b + 0x48, sizeof gige.chManufacturerName);
    std::memcpy(gige.chModelName, b + 0x68, sizeof gige.chModelName);
    std::memcpy(gige.chDeviceVersion, b + 0x88, sizeof gige.chDeviceVersion);
    std::memcpy(gige.chManufacturerSpecificInfo, b + 0xA8, sizeof gige.chManufacturerSpecificInfo);
    std::memcpy(gige.chSerialNumber, b + 0xD8, sizeof gige.chSerialNumber);
    std::memcpy(gige.chUserDefinedName, b + 0xE8, sizeof gige.chUserDefinedName);
    return true;
}

// The cameras that answer at the addresses, in the order of addresses; nNetExport holds the
// local address that reaches each.
std::vector<DiscoveredCamera> discoverDirected(const std::vector<uint32_t>& addresses) {
    std::vector<DiscoveredCamera> answers(addresses.size());
    std::vector<bool> found(addresses.size(), false);
    exchange(addresses, kDiscoveryCmd, {},
             [&](std::size_t i, const unsigned char* packet, std::size_t size) {
                 const uint16_t id = static_cast<uint16_t>(i + 1);
                 if (!parseDiscoveryAck(packet, size, id, answers[i].info))
                     return false;
                 answers[i].address = addresses[i];
                 uint32_t local = 0;
                 if (localAddressFor(addresses[i], local))
                     answers[i].info.SpecialInfo.stGigEInfo.nNetExport = local;
                 found[i] = true;
                 return true;
             });
    std::vector<DiscoveredCamera> result;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        if (found[i])
            result.push_back(answers[i]);
    return result;
}

// One bootstrap register of the camera at address; false when it did not answer or refused.
// Any application may read a camera's registers, controller or not.
bool readRegister(uint32_t address, uint32_t reg, uint32_t& value) {
    std::vector<unsigned char> payload(4);
    putBe32(payload.data(), reg);
    bool read = false;
    exchange({address}, kReadRegCmd, payload,
             [&](std::size_t, const unsigned char* packet, std::size_t size) {
                 if (size < 12 || be16(packet + 2) != kReadRegAck)
                     return false;
                 if (be16(packet) == 0) {  // an error status is an answer too, but no value
                     value = be32(packet + 8);
                     read = true;
                 }
                 return true;
             });
    return read;
}

// The local address the kernel would send from to reach address (host order both). Connecting
// a datagram socket only looks up the route; nothing leaves the machine.
bool localAddressFor(uint32_t address, uint32_t& local) {
    Socket sock;
    if (sock.fd() < 0)
        return false;
    const sockaddr_in peer = endpoint(address, kGvcpPort);
    if (connect(sock.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return false;
    sockaddr_in self{};
    socklen_t size = sizeof self;
    if (getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&self), &size) != 0)
        return false;
    local = ntohl(self.sin_addr.s_addr);
    return true;
}

}  // namespace mvsim::genicam
