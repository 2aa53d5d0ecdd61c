#include "AravisHelpers.h"

#include <arpa/inet.h>

#include <cstring>

#include "GenICamMapping.h"
#include "Provider.h"

namespace mvsim::genicam {

// The result code for what Aravis reported; MV_OK without an error.
int resultOf(const Error& error) {
    const GError* e = error.get();
    if (!e)
        return MV_OK;
    // The domain is tested before the code, because GError codes are numbered separately in each
    // domain and the same number means different things in two of them.
    if (e->domain == ARV_DEVICE_ERROR) {
        switch (e->code) {
            case ARV_DEVICE_ERROR_FEATURE_NOT_FOUND:
                return kErrFeature;
            case ARV_DEVICE_ERROR_NOT_CONTROLLER:
            case ARV_DEVICE_ERROR_PROTOCOL_ERROR_ACCESS_DENIED:
                return kErrAccess;
            default:
                return kErrCamera;
        }
    }
    if (e->domain == ARV_GC_ERROR) {
        switch (e->code) {
            case ARV_GC_ERROR_OUT_OF_RANGE:
                return kErrRange;
            case ARV_GC_ERROR_NODE_NOT_FOUND:
            case ARV_GC_ERROR_ENUM_ENTRY_NOT_FOUND:
            case ARV_GC_ERROR_PROPERTY_NOT_DEFINED:
                return kErrFeature;
            default:
                return kErrCamera;
        }
    }
    // Errors from other domains, such as GLib's own I/O errors, count as a general camera error.
    return kErrCamera;
}

// The functions stand in the order of RangedFeature's members: available, bounds, get, set.
const RangedFeature kExposureTime{arv_camera_is_exposure_time_available,
                                  arv_camera_get_exposure_time_bounds, arv_camera_get_exposure_time,
                                  arv_camera_set_exposure_time};
const RangedFeature kGain{arv_camera_is_gain_available, arv_camera_get_gain_bounds,
                          arv_camera_get_gain, arv_camera_set_gain};

// The feature questions below talk to the camera: only a session's control thread asks them.
bool has(ArvCamera* camera, const char* feature) {
    Error error;
    // A failed question counts as no, so callers cannot tell a missing feature from a camera that
    // did not answer.
    return arv_camera_is_feature_available(camera, feature, error.out()) && !error;
}

bool hasEntry(ArvCamera* camera, const char* feature, const char* entry) {
    Error error;
    return arv_camera_is_enumeration_entry_available(camera, feature, entry, error.out()) && !error;
}

// The feature's bounds; kErrFeature where the camera lacks it.
int bounds(ArvCamera* camera, const RangedFeature& feature, double& min, double& max) {
    Error error;
    // An error while asking for availability also gives kErrFeature; only a failure to read the
    // bounds themselves goes through resultOf. The second out() clears the Error before it is used
    // again.
    if (!feature.available(camera, error.out()) || error)
        return kErrFeature;
    feature.bounds(camera, &min, &max, error.out());
    return error ? resultOf(error) : MV_OK;
}

int setString(ArvCamera* camera, const char* feature, const char* entry) {
    Error error;
    arv_camera_set_string(camera, feature, entry, error.out());
    return resultOf(error);
}

Ref<GInetAddress> inetAddress(uint32_t address) {
    // GLib expects the bytes in network order: 0xC0A8010A becomes C0 A8 01 0A, which is
    // 192.168.1.10. The new object comes with a reference, so it is adopted; share would add one
    // that nobody releases.
    const uint32_t wire = htonl(address);
    return Ref<GInetAddress>::adopt(g_inet_address_new_from_bytes(
        reinterpret_cast<const guint8*>(&wire), G_SOCKET_FAMILY_IPV4));
}

// The IPv4 address of a GigE Vision device, host order; 0 when it has none. The device keeps
// the addresses it hands out.
uint32_t addressOf(ArvGvDevice* device) {
    GSocketAddress* socket = arv_gv_device_get_device_address(device);
    if (!socket || !G_IS_INET_SOCKET_ADDRESS(socket))
        return 0;
    GInetAddress* inet = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(socket));
    // The family is checked before the copy, as four bytes are the whole address only for IPv4.
    if (!inet || g_inet_address_get_family(inet) != G_SOCKET_FAMILY_IPV4)
        return 0;
    uint32_t wire = 0;
    std::memcpy(&wire, g_inet_address_to_bytes(inet), sizeof wire);
    return ntohl(wire);
}

std::string dotted(uint32_t address) {
    // The highest byte needs no mask, since the shift leaves nothing above it; the middle ones do.
    // For 0xC0A8010A, a shift by 16 gives 0xC0A8 and the mask leaves 0xA8, or 168.
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace mvsim::genicam
