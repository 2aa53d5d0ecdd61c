#pragma once
// CCameraHik: ICameraObject for cameras reached through the MvCameraControl SDK.

#include <cstdint>

#include "MvCameraControl.h"
#include "contract/ICameraObject.h"

class CCameraHik : public ICameraObject {
public:
    CCameraHik(CameraSettings* pSettings, ICameraCallback* pCallback);
    ~CCameraHik() override;

    QStringList IEnumCameras() override;
    std::int32_t IOpenCamera() override;
    void ICloseCamera() override;
    // A changed grab mode is applied even when grabbing already runs.
    std::int32_t IStartCamera() override;
    void IStopCamera() override;
    void IApplySettings() override;
    void ISnapCamera() override;
    bool ISetProperty(CameraProperty* pProperty) override;
    virtual void HikOperation13();
    virtual void HikOperation14();

    static void MV_SDK_CALL ImageCallback(unsigned char* pData, MvFrameOutInfo* pFrameInfo,
                                          void* pUser);

    // Reset to null after each destroy, so a repeated close does nothing.
    void* m_hDevice;
    ICameraCallback* m_pFrameCallback;
    alignas(8) std::uint64_t m_nReserved4;  // 8-aligned on 32-bit targets too
    std::uint32_t m_nSdkPixelType;

private:
    bool ReadCameraParameters();
    // Leaves m_bOpened alone: IOpenCamera calls it only on failures before that flag is set.
    void ReleaseHandle();
    void HandleImage(unsigned char* pData, MvFrameOutInfo* pFrameInfo);
    void MapPixelType(std::uint32_t nPixelType);
};
