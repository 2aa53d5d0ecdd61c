#pragma once
// The camera object a plug-in module hands to the host. The host calls the operations through
// the table of virtual functions and reads the fields directly, so the order of both is fixed:
// append nothing, reorder nothing. contract/README.md has the rules of the boundary.

#include <QStringList>
#include <cstdint>

#include "CameraVocabulary.h"

struct CameraSettings;
class ICameraCallback;

class ICameraObject {
public:
    ICameraObject(CameraSettings* pSettings, ICameraCallback* pCallback);
    virtual ~ICameraObject();

    virtual QStringList IEnumCameras();
    virtual std::int32_t IOpenCamera() = 0;  // 1 open, 0 failed
    virtual void ICloseCamera() = 0;
    virtual std::int32_t IStartCamera() = 0;  // 1 grabbing, 0 failed
    virtual void IStopCamera() = 0;
    virtual void IApplySettings();
    // Reserved: keeps the table's order; hosts never call it; answers false.
    virtual bool IOperation7();
    // Reserved: keeps the table's order; hosts never call it; answers false.
    virtual bool IOperation8();
    virtual void ISnapCamera();
    // Reserved: keeps the table's order; hosts never call it; answers 0.
    virtual std::int32_t IOperation10();
    virtual bool ISetProperty(CameraProperty* pProperty);
    // Reserved: keeps the table's order; hosts never call it; answers false.
    virtual bool IOperation12();

    // Written by the module, read by the host at any time; m_eGrabMode is the host's to write.
    CameraSettings* m_pSettings;
    bool m_bOpened;
    bool m_bGrabbing;
    std::int32_t m_nWidth;
    std::int32_t m_nHeight;
    std::int32_t m_nReserved1;  // reserved: keeps later offsets; always 0; hosts ignore it
    std::int32_t m_nBitsPerPixel;
    PixelFormat m_ePixelFormat;
    std::int32_t m_nReserved2;  // reserved: keeps later offsets; always 0; hosts ignore it
    std::int32_t m_nFrameCount;
    std::int32_t m_nReserved3;  // reserved: keeps later offsets; always 0; hosts ignore it
    GrabMode m_eAppliedGrabMode;
    GrabMode m_eGrabMode;
    unsigned char* m_pImageData;
    ICameraCallback* m_pCallback;

    ICameraObject(const ICameraObject&) = delete;
    ICameraObject& operator=(const ICameraObject&) = delete;
};
