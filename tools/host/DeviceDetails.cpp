#include "DeviceDetails.h"

#include <cstring>

#include "CameraModule.h"
#include "MvCameraControl.h"
#include "StandInControl.h"

namespace lxcam {

namespace {

// The SDK's functions, looked up at run time like the stand-in's control interface, so that the
// tool links no SDK.
struct Sdk {
    explicit Sdk(const CameraModule& module)
        : enumDevices(module.function<decltype(&MV_CC_EnumDevices)>("MV_CC_EnumDevices")),
          createHandle(module.function<decltype(&MV_CC_CreateHandle)>("MV_CC_CreateHandle")),
          destroyHandle(module.function<decltype(&MV_CC_DestroyHandle)>("MV_CC_DestroyHandle")),
          openDevice(module.function<decltype(&MV_CC_OpenDevice)>("MV_CC_OpenDevice")),
          getWidth(module.function<decltype(&MV_CC_GetWidth)>("MV_CC_GetWidth")),
          getHeight(module.function<decltype(&MV_CC_GetHeight)>("MV_CC_GetHeight")),
          getPixelFormat(module.function<decltype(&MV_CC_GetPixelFormat)>("MV_CC_GetPixelFormat")) {
    }
    bool complete() const {
        return enumDevices && createHandle && destroyHandle && openDevice && getWidth &&
               getHeight && getPixelFormat;
    }
    decltype(&MV_CC_EnumDevices) enumDevices;
    decltype(&MV_CC_CreateHandle) createHandle;
    decltype(&MV_CC_DestroyHandle) destroyHandle;
    decltype(&MV_CC_OpenDevice) openDevice;
    decltype(&MV_CC_GetWidth) getWidth;
    decltype(&MV_CC_GetHeight) getHeight;
    decltype(&MV_CC_GetPixelFormat) getPixelFormat;
};

QString fieldText(const unsigned char* field, std::size_t room) {
    const char* text = reinterpret_cast<const char*>(field);
    return QString::fromUtf8(text, static_cast<int>(strnlen(text, room)));
}

// Opens the camera for a moment, for what only an open camera tells.
void openBriefly(const Sdk& sdk, const StandInControl& control, const MvDeviceInfo& record,
                 DeviceDetails& d) {
    void* handle = nullptr;
    if (sdk.createHandle(&handle, &record) != MV_OK) {
        d.notOpened = QStringLiteral("the SDK made no handle for it");
        return;
    }
    const std::int64_t openedAt = epochMs();
    const int opened = sdk.openDevice(handle, MV_ACCESS_EXCLUSIVE, 0);
    if (opened == MV_OK) {
        MvIntValue width{}, height{};
        MvEnumValue pixel{};
        if (sdk.getWidth(handle, &width) == MV_OK)
            d.width = width.nCurValue;
        if (sdk.getHeight(handle, &height) == MV_OK)
            d.height = height.nCurValue;
        if (sdk.getPixelFormat(handle, &pixel) == MV_OK)
            d.pixelType = pixel.nCurValue;
    } else {
        const std::optional<QString> reason = control.refusalSince(d.key, openedAt);
        d.notOpened = reason
                          ? *reason
                          : QStringLiteral("refused to open (0x%1)")
                                .arg(static_cast<std::uint32_t>(opened), 8, 16, QLatin1Char('0'));
    }
    sdk.destroyHandle(handle);
}

}  // namespace

std::vector<DeviceDetails> deviceDetails(const CameraModule& module) {
    const Sdk sdk(module);
    if (!sdk.complete())
        return {};
    MvDeviceInfoList list;
    std::memset(&list, 0, sizeof(list));
    if (sdk.enumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list) != MV_OK)
        return {};
    const StandInControl control(module);
    std::vector<DeviceDetails> details;
    for (std::uint32_t i = 0; i < list.nDeviceNum && i < MV_MAX_DEVICE_NUM; ++i) {
        const MvDeviceInfo* record = list.pDeviceInfo[i];
        if (record == nullptr)
            continue;
        const MvGigEInfo& g = record->SpecialInfo.stGigEInfo;
        DeviceDetails d;
        d.key = fieldText(g.chModelName, sizeof g.chModelName) + QLatin1Char(' ') +
                fieldText(g.chSerialNumber, sizeof g.chSerialNumber);
        if (record->nTLayerType == MV_GIGE_DEVICE) {
            d.transport = QStringLiteral("GigE");
            d.address = g.nCurrentIp;
        } else {
            d.transport = record->nTLayerType == MV_USB_DEVICE ? QStringLiteral("USB")
                                                               : QStringLiteral("unknown");
        }
        openBriefly(sdk, control, *record, d);
        details.push_back(std::move(d));
    }
    return details;
}

QString pixelTypeName(std::uint32_t code) {
    struct Name {
        std::uint32_t code;
        const char* name;
    };
    static const Name names[] = {
        {MV_PIXEL_MONO8, "Mono8"},        {MV_PIXEL_MONO10, "Mono10"},
        {MV_PIXEL_MONO12, "Mono12"},      {MV_PIXEL_MONO16, "Mono16"},
        {MV_PIXEL_BAYER_RG8, "BayerRG8"}, {MV_PIXEL_BAYER_RG16, "BayerRG16"},
        {MV_PIXEL_RGB8_PACKED, "RGB8"},   {MV_PIXEL_BGR8_PACKED, "BGR8"},
        {MV_PIXEL_RGBA8_PACKED, "RGBA8"}, {MV_PIXEL_BGRA8_PACKED, "BGRA8"},
        {MV_PIXEL_RGB16_PACKED, "RGB16"},
    };
    for (const Name& n : names) {
        if (n.code == code)
            return QLatin1String(n.name);
    }
    return QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0'));
}

QString addressText(std::uint32_t a) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(a >> 24)
        .arg((a >> 16) & 0xFF)
        .arg((a >> 8) & 0xFF)
        .arg(a & 0xFF);
}

}  // namespace lxcam
