// The GenICam provider: cameras reached through Aravis, either at the addresses the setting
// lists (directed discovery, unicast only) or through Aravis' ordinary discovery.

#include <arpa/inet.h>
#include <arv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "GenICamMapping.h"
#include "GenICamSession.h"
#include "GenICamSetting.h"
#include "Gvcp.h"
#include "Provider.h"

namespace mvsim {

namespace genicam {

namespace {

class GenICamDevice final : public Device {
public:
    // A camera at a listed address (deviceId empty) or one of Aravis' device list.
    GenICamDevice(const MvDeviceInfo& record, uint32_t address, std::string deviceId)
        : m_info(record), m_address(address), m_deviceId(std::move(deviceId)) {}

    const MvDeviceInfo& info() const override { return m_info; }

    int open(std::unique_ptr<Session>& session) override {
        return m_deviceId.empty() ? openGigESession(m_address, session, status())
                                  : openListedSession(m_deviceId, session, status());
    }

private:
    MvDeviceInfo m_info;
    uint32_t m_address;
    std::string m_deviceId;
};

bool parseAddress(const char* text, uint32_t& address) {
    in_addr value{};
    if (!text || inet_pton(AF_INET, text, &value) != 1)
        return false;
    address = ntohl(value.s_addr);
    return true;
}

// Aravis gives a GigE Vision camera's MAC address as its physical id, "00:11:22:33:44:55".
void parseMac(const char* text, MvDeviceInfo& info) {
    unsigned int b[6];
    if (!text ||
        std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return;
    info.nMacAddrHigh = b[0] << 8 | b[1];
    info.nMacAddrLow = b[2] << 24 | b[3] << 16 | b[4] << 8 | b[5];
}

class GenICamProvider final : public Provider {
public:
    explicit GenICamProvider(Setting setting) : m_setting(std::move(setting)) {}

    // Listed addresses first, in the setting's order, then Aravis' list (ordinary discovery
    // only when the setting says "discover"). A camera at a listed address is not listed twice.
    std::vector<std::shared_ptr<Device>> enumerate(uint32_t mask) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::shared_ptr<Device>> devices;
        if ((mask & MV_GIGE_DEVICE) && !m_setting.addresses.empty()) {
            for (const DiscoveredCamera& camera : discoverDirected(m_setting.addresses))
                devices.push_back(
                    std::make_shared<GenICamDevice>(camera.info, camera.address, std::string()));
        }
        if (m_setting.discover && (mask & (MV_GIGE_DEVICE | MV_USB_DEVICE)))
            appendDiscovered(mask, devices);
        return devices;
    }

private:
    void appendDiscovered(uint32_t mask, std::vector<std::shared_ptr<Device>>& devices) {
        arv_update_device_list();  // broadcasts GigE Vision discovery on every interface
        const unsigned int n = arv_get_n_devices();
        for (unsigned int i = 0; i < n; ++i) {
            const char* protocol = arv_get_device_protocol(i);
            const char* id = arv_get_device_id(i);
            if (!protocol || !id)
                continue;
            const bool gige = std::strcmp(protocol, "GigEVision") == 0;
            const bool usb = std::strcmp(protocol, "USB3Vision") == 0;
            if (!(gige && (mask & MV_GIGE_DEVICE)) && !(usb && (mask & MV_USB_DEVICE)))
                continue;

            MvDeviceInfo info{};
            info.nTLayerType = gige ? MV_GIGE_DEVICE : MV_USB_DEVICE;
            MvGigEInfo& text = info.SpecialInfo.stGigEInfo;
            copyText(text.chManufacturerName, sizeof text.chManufacturerName,
                     arv_get_device_vendor(i));
            copyText(text.chModelName, sizeof text.chModelName, arv_get_device_model(i));
            copyText(text.chManufacturerSpecificInfo, sizeof text.chManufacturerSpecificInfo,
                     arv_get_device_manufacturer_info(i));
            copyText(text.chSerialNumber, sizeof text.chSerialNumber, arv_get_device_serial_nbr(i));
            if (gige) {
                uint32_t address = 0;
                if (parseAddress(arv_get_device_address(i), address)) {
                    const auto& listed = m_setting.addresses;
                    if (std::find(listed.begin(), listed.end(), address) != listed.end())
                        continue;
                    text.nCurrentIp = address;
                    uint32_t local = 0;
                    if (localAddressFor(address, local))
                        text.nNetExport = local;
                }
                parseMac(arv_get_device_physical_id(i), info);
            }
            devices.push_back(std::make_shared<GenICamDevice>(info, 0, id));
        }
    }

    std::mutex m_mutex;  // Aravis' device list is global
    const Setting m_setting;
};

}  // namespace

}  // namespace genicam

// The provider for $MVSIM_GENICAM (GENICAM.md); null when the setting names no camera source.
// Items that mean nothing are named on stderr and skipped.
std::unique_ptr<Provider> makeGenICamProvider(const std::string& setting) {
    genicam::Setting parsed = genicam::parseSetting(setting);
    for (const std::string& item : parsed.rejected)
        std::fprintf(stderr,
                     "MVSIM_GENICAM: ignoring \"%s\": neither \"discover\" nor an IPv4 address\n",
                     item.c_str());
    if (parsed.empty())
        return nullptr;
    return std::make_unique<genicam::GenICamProvider>(std::move(parsed));
}

}  // namespace mvsim
