// Listing the cameras the SDK can reach.

#include <cstring>

#include "CCameraHik.h"
#include "HikDeviceText.h"

// One camera key ("<model name> <serial number>") per listed GigE or USB device, in the SDK's
// order, duplicates included. A refused enumeration answers an empty list, like no device.
// Works in every state; touches no field.
QStringList CCameraHik::IEnumCameras() {
    MvDeviceInfoList list;
    std::memset(&list, 0, sizeof(list));
    if (MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list) != MV_OK)
        return {};

    QStringList keys;
    for (unsigned int i = 0; i < list.nDeviceNum && i < MV_MAX_DEVICE_NUM; ++i) {
        const MvDeviceInfo* device = list.pDeviceInfo[i];
        if (!device)
            continue;
        const MvGigEInfo& info = device->SpecialInfo.stGigEInfo;
        keys.append(QStringLiteral("%1 %2").arg(hik::deviceText(info.chModelName),
                                                hik::deviceText(info.chSerialNumber)));
    }
    return keys;
}
