// Opening, grabbing, stopping and closing the camera named by the settings' key.

#include <QStringList>
#include <cstring>

#include "CCameraHik.h"
#include "HikDeviceText.h"
#include "HikLog.h"
#include "contract/CameraSettings.h"

namespace {

constexpr unsigned int kDeviceClasses = MV_GIGE_DEVICE | MV_USB_DEVICE;
constexpr const char* kOpen = "CCameraHik::IOpenCamera";
constexpr const char* kStart = "CCameraHik::IStartCamera";
constexpr const char* kStop = "CCameraHik::IStopCamera";

// The first listed device whose model name and serial number are the two key parts.
const MvDeviceInfo* findDevice(const MvDeviceInfoList& list, const QString& model,
                               const QString& serial) {
    for (unsigned int i = 0; i < list.nDeviceNum && i < MV_MAX_DEVICE_NUM; ++i) {
        const MvDeviceInfo* device = list.pDeviceInfo[i];
        if (!device)
            continue;
        const MvGigEInfo& info = device->SpecialInfo.stGigEInfo;
        if (hik::deviceText(info.chModelName) == model &&
            hik::deviceText(info.chSerialNumber) == serial) {
            return device;
        }
    }
    return nullptr;
}

}  // namespace

// 1 when the camera named by strCameraKey ("<model name> <serial number>", split at blanks,
// further parts ignored) is open and its width, height and pixel type are read; 0 otherwise.
// A key that names no listed device still reads parameters, without a handle, so it ends with
// "Failed to get camera parameters.". Only the handle is undone on failure.
std::int32_t CCameraHik::IOpenCamera() {
    if (!m_pSettings)
        return 0;
    if (m_bOpened)
        return 1;

    const QString key = m_pSettings->strCameraKey;
    const QStringList parts = key.split(QLatin1Char(' '), Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (parts.size() < 2) {
        hik::warning() << "Not valid camera key:" << m_pSettings->strCameraKey << " - " << kOpen;
        return 0;
    }

    MvDeviceInfoList list;
    std::memset(&list, 0, sizeof(list));
    if (MV_CC_EnumDevices(kDeviceClasses, &list) != MV_OK) {
        hik::warning() << "Failed to EnumDevices."
                       << " - " << kOpen;
        return 0;
    }

    if (const MvDeviceInfo* device = findDevice(list, parts[0], parts[1])) {
        hik::debug() << "Found camera " << m_pSettings->strCameraKey << " - " << kOpen;
        if (MV_CC_CreateHandle(&m_hDevice, device) != MV_OK) {
            hik::warning() << "Failed to CreateHandle."
                           << " - " << kOpen;
            return 0;
        }
        if (MV_CC_OpenDevice(m_hDevice, MV_ACCESS_EXCLUSIVE, 0) != MV_OK) {
            hik::warning() << "Failed to OpenDevice."
                           << " - " << kOpen;
            ReleaseHandle();
            return 0;
        }
        if (MV_CC_RegisterImageCallBack(m_hDevice, &CCameraHik::ImageCallback, this) != MV_OK) {
            hik::warning() << "Failed to RegisterImageCallBack."
                           << " - " << kOpen;
            ReleaseHandle();
            return 0;
        }
    }

    if (!ReadCameraParameters()) {
        hik::warning() << "Failed to get camera parameters."
                       << " - " << kOpen;
        ReleaseHandle();
        return 0;
    }
    m_nFrameCount = 0;
    m_bOpened = true;
    m_bGrabbing = false;
    hik::debug() << "Successfully open camera: " << m_pSettings->strCameraKey << " - " << kOpen;
    return 1;
}

// Width, height and SDK pixel type of the open device. A value read before a later read fails
// stays stored.
bool CCameraHik::ReadCameraParameters() {
    if (!m_hDevice)
        return false;

    MvIntValue size;
    std::memset(&size, 0, sizeof(size));
    if (MV_CC_GetWidth(m_hDevice, &size) != MV_OK)
        return false;
    m_nWidth = static_cast<std::int32_t>(size.nCurValue);

    std::memset(&size, 0, sizeof(size));
    if (MV_CC_GetHeight(m_hDevice, &size) != MV_OK)
        return false;
    m_nHeight = static_cast<std::int32_t>(size.nCurValue);

    MvEnumValue pixelType;
    std::memset(&pixelType, 0, sizeof(pixelType));
    if (MV_CC_GetPixelFormat(m_hDevice, &pixelType) != MV_OK)
        return false;
    m_nSdkPixelType = pixelType.nCurValue;
    return true;
}

void CCameraHik::ReleaseHandle() {
    if (m_hDevice) {
        MV_CC_DestroyHandle(m_hDevice);
        m_hDevice = nullptr;
    }
}

// 1 when grabbing runs on return. The trigger features are set only when the requested mode
// differs from the one recorded as applied; a refused step keeps the old record, so the next
// call tries again.
std::int32_t CCameraHik::IStartCamera() {
    if (!m_bOpened || !m_hDevice)
        return 0;

    if (m_eAppliedGrabMode != m_eGrabMode) {
        switch (m_eGrabMode) {
            case GrabModeHardwareTrigger:
                if (int nRet = MV_CC_SetEnumValue(m_hDevice, "TriggerSource", 0); nRet != MV_OK) {
                    hik::warning()
                        << hik::withResult("Error: TriggerSource to line0 failed [%1]", nRet)
                        << " - " << kStart;
                    return 0;
                }
                if (int nRet = MV_CC_SetEnumValue(m_hDevice, "TriggerMode", 1); nRet != MV_OK) {
                    hik::warning()
                        << hik::withResult("Error: SetTriggerMode to on failed [%1]", nRet) << " - "
                        << kStart;
                    return 0;
                }
                break;
            case GrabModeFreeRun:
            case GrabModeFreeRun2:
                if (int nRet = MV_CC_SetEnumValue(m_hDevice, "TriggerMode", 0); nRet != MV_OK) {
                    hik::warning()
                        << hik::withResult("Error: SetTriggerMode to off failed [%1]", nRet)
                        << " - " << kStart;
                    return 0;
                }
                break;
            default:  // software trigger is applied by ISnapCamera; other values set nothing
                break;
        }
        m_eAppliedGrabMode = m_eGrabMode;
    }

    if (m_bGrabbing)
        return 1;
    if (int nRet = MV_CC_StartGrabbing(m_hDevice); nRet != MV_OK) {
        hik::warning() << hik::withResult("Error: StartGrabbing failed [%1]", nRet) << " - "
                       << kStart;
        return 0;
    }
    m_bGrabbing = true;
    return 1;
}

// A refused stop leaves m_bGrabbing set, so a later call tries again.
void CCameraHik::IStopCamera() {
    if (!m_bOpened || !m_bGrabbing || !m_hDevice)
        return;
    if (int nRet = MV_CC_StopGrabbing(m_hDevice); nRet != MV_OK) {
        hik::warning() << hik::withResult("Error: StopGrabbing failed [%1]", nRet) << " - "
                       << kStop;
        return;
    }
    m_bGrabbing = false;
}

// The handle is destroyed and the object closed even when grabbing did not stop: destroying
// the handle ends the stream as well. The image fields keep the last frame's values.
void CCameraHik::ICloseCamera() {
    if (!m_bOpened || !m_hDevice)
        return;
    IStopCamera();
    MV_CC_DestroyHandle(m_hDevice);
    m_hDevice = nullptr;
    m_bOpened = false;
    m_bGrabbing = false;
}
