#pragma once
// Codes shared by the host and every camera plug-in. The numbers are part of the binary
// contract: a host built years ago compares against them, so a code never changes meaning.

#include <cstdint>

enum PixelFormat : std::int32_t {
    None = 0,
    GRAY8 = 1,
    RGB24 = 2,
    RGB32 = 3,
    GRAY16 = 4,
    RGB48 = 5,
    // 6 to 10 are not assigned.
    BGR24 = 11,
    BGR32 = 12,
};

enum GrabMode : std::int32_t {
    GrabModeNone = 0,             // nothing applied yet
    GrabModeHardwareTrigger = 1,  // trigger on, source input line 0
    GrabModeFreeRun = 2,          // trigger off
    GrabModeFreeRun2 = 3,         // trigger off, same as GrabModeFreeRun
    GrabModeSoftwareTrigger = 4,  // trigger on, source software; applied by ISnapCamera
};

enum CameraPropertyId : std::int32_t {
    PropExposureTime = 1,
    PropBalanceRatioRed = 2,
    PropBalanceRatioGreen = 3,
    PropBalanceRatioBlue = 4,
    PropGain = 0x10000,  // not 5
};

enum CameraType : std::int32_t {
    CameraTypeUnknown = 0,
    CameraTypeVirtual = 100,
    CameraTypeBitFlow = 110,
    CameraTypeGige = 120,
    CameraTypeUsb = 130,
    CameraTypeHik = 140,
    CameraTypeVimba = 150,
    CameraTypeBaumer = 160,
    CameraTypeAdLink = 170,
    CameraTypeDaHua = 180,
    CameraTypeBasler = 190,
    CameraTypePtGray = 200,
    // 210 is not assigned.
    CameraTypeEuresys = 220,
    CameraTypeDalsa = 230,
};

enum CameraState : std::int32_t {
    Uninitialized = 0,
    Initialized = 1,
    Opened = 2,
    Running = 3,
    Paused = 4,
    Closed = 5,
};

// One property change handed to ICameraObject::ISetProperty.
struct CameraProperty {
    std::int32_t nPropertyId;  // a CameraPropertyId
    std::int32_t nValue;
};
