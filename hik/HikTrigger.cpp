// Software trigger: one frame on demand.

#include "CCameraHik.h"
#include "HikLog.h"

namespace {
constexpr const char* kSnap = "CCameraHik::ISnapCamera";
}

// Switches the camera to the software trigger unless that mode is already recorded, then
// fires one trigger. The frame arrives through ImageCallback while grabbing runs. Failures
// show only in the log.
void CCameraHik::ISnapCamera() {
    if (!m_hDevice)
        return;

    if (m_eAppliedGrabMode != GrabModeSoftwareTrigger) {
        if (int nRet = MV_CC_SetEnumValue(m_hDevice, "TriggerSource", 7); nRet != MV_OK) {
            hik::warning() << hik::withResult("Error: TriggerSource to software failed [%1]", nRet)
                           << " - " << kSnap;
            return;
        }
        if (int nRet = MV_CC_SetEnumValue(m_hDevice, "TriggerMode", 1); nRet != MV_OK) {
            hik::warning() << hik::withResult("Error: SetTriggerMode to on failed [%1]", nRet)
                           << " - " << kSnap;
            return;
        }
        m_eAppliedGrabMode = GrabModeSoftwareTrigger;
    }

    if (MV_CC_SetCommandValue(m_hDevice, "TriggerSoftware") != MV_OK) {
        hik::warning() << "Failed to set triggerSoftware - " << kSnap;
    }
}
