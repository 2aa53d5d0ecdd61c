#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace lxcam {

class CameraModule;

// What the SDK tells of one listed camera, as `lxcam list --long` shows it: its transport and
// address from the device list, and from a brief opening its size and pixel type, or why it
// could not be opened (held by another process or controller, ...).
struct DeviceDetails {
    QString key;                           // "<model> <serial>"
    QString transport;                     // "GigE", "USB" or "unknown"
    std::optional<std::uint32_t> address;  // GigE: the IPv4 address, host order
    std::optional<std::uint32_t> width, height, pixelType;
    QString notOpened;  // why not, when the brief opening failed
};

// Every GigE and USB camera in the SDK's order, each opened and closed again; empty when the
// SDK functions cannot be found or the listing is refused.
std::vector<DeviceDetails> deviceDetails(const CameraModule& module);

QString pixelTypeName(std::uint32_t code);
QString addressText(std::uint32_t address);

}  // namespace lxcam
