/*
 * Declares the C-linkage boundary between the camera module and the SDK: plain records that the
 * SDK fills, and functions that report success or failure through an int result. Enumeration
 * yields device records, a record is the input for creating a handle, and that handle is the first
 * argument of the remaining calls. Frames travel the other way, through a callback registered on
 * the handle together with a user pointer. As the layouts are shared with a separately built
 * library, the C++ section at the end stops compilation when an offset the module depends on has
 * moved.
 */
#ifndef LXCAM_MV_CAMERA_CONTROL_H
#define LXCAM_MV_CAMERA_CONTROL_H
/* The MvCameraControl operations and records that the camera module uses, declared from what
 * the module passes and relies on. Records the SDK fills keep generous reserved room behind the
 * fields read here, because the SDK writes more of them than the module reads. */

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* Functions and the image callback must share this convention: on 32-bit Windows a __stdcall
   callee clears the stack itself, so a mismatch would corrupt it. */
#define MV_SDK_CALL __stdcall
#define MV_SDK_API __declspec(dllimport)
#else
#define MV_SDK_CALL
#define MV_SDK_API __attribute__((visibility("default")))
#endif
#if defined(MV_SDK_BUILDING_STANDIN) && defined(_WIN32)
#undef MV_SDK_API
/* A build that defines these functions has to export them on Windows instead of importing them;
   elsewhere default visibility serves both sides. */
#define MV_SDK_API __declspec(dllexport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Compare for equality with zero; failure codes with the highest bit set are negative as int, so a
   test for results above zero would miss them. */
#define MV_OK 0

/* Device-class bits of MV_CC_EnumDevices. */
#define MV_GIGE_DEVICE 0x00000001u
/* The class bits combine by OR: GigE and USB together give 1 | 4 = 5. */
#define MV_USB_DEVICE 0x00000004u

#define MV_ACCESS_EXCLUSIVE 1u
#define MV_MAX_DEVICE_NUM 256

/* Pixel-type codes (GigE Vision coding: highest byte 1 mono / 2 colour, next byte bits). */
#define MV_PIXEL_MONO8 0x01080001u
/* Bits per pixel can be read from the code: (0x02180014 >> 16) & 0xFF = 0x18 = 24. */
#define MV_PIXEL_RGB8_PACKED 0x02180014u
#define MV_PIXEL_RGBA8_PACKED 0x02200016u
#define MV_PIXEL_RGB16_PACKED 0x02300033u
#define MV_PIXEL_BGR8_PACKED 0x02180015u
#define MV_PIXEL_BGRA8_PACKED 0x02200017u
/* 16-bit little-endian containers; Mono10 and Mono12 leave the top bits zero. */
#define MV_PIXEL_MONO10 0x01100003u
#define MV_PIXEL_MONO12 0x01100005u
#define MV_PIXEL_MONO16 0x01100007u
#define MV_PIXEL_BAYER_RG8 0x01080009u
/* Shares its upper half 0x0110 with the 16-bit mono codes, so MapPixelType announces it as GRAY16
   too. */
#define MV_PIXEL_BAYER_RG16 0x0110002Fu

/* Transport-specific identity of a device. Every transport's record carries the model name and
 * serial number at the offsets of this GigE block. Texts are zero-terminated unless they fill
 * their field. */
typedef struct MvGigEInfo {
    uint32_t nIpCfgOption;
    uint32_t nIpCfgCurrent;
    uint32_t nCurrentIp;
    uint32_t nCurrentSubNetMask;
    uint32_t nDefaultGateWay;
    unsigned char chManufacturerName[32];
    unsigned char chModelName[32];
    unsigned char chDeviceVersion[32];
    unsigned char chManufacturerSpecificInfo[48];
    unsigned char chSerialNumber[16];
    unsigned char chUserDefinedName[16];
    uint32_t nNetExport;
    uint32_t nReserved[4];
} MvGigEInfo;

typedef struct MvDeviceInfo {
    uint16_t nMajorVer;
    uint16_t nMinorVer;
    uint32_t nMacAddrHigh;
    uint32_t nMacAddrLow;
    uint32_t nTLayerType; /* MV_GIGE_DEVICE or MV_USB_DEVICE */
    uint32_t nReserved[4];
    union {
        MvGigEInfo stGigEInfo;
        /* Sets the union's size: the GigE block takes 216 bytes, the rest is room for what the SDK
           writes beyond it. */
        unsigned char raw[540];
    } SpecialInfo;
} MvDeviceInfo;

typedef struct MvDeviceInfoList {
    uint32_t nDeviceNum;
    /* Pointers, not embedded records; IEnumCameras skips null entries and frees none. */
    MvDeviceInfo* pDeviceInfo[MV_MAX_DEVICE_NUM];
} MvDeviceInfoList;

typedef struct MvIntValue {
    uint32_t nCurValue;
    uint32_t nMax;
    uint32_t nMin;
    uint32_t nInc;
    uint32_t nReserved[16];
} MvIntValue;

typedef struct MvEnumValue {
    uint32_t nCurValue;
    uint32_t nSupportedNum;
    uint32_t nSupportValue[64];
    uint32_t nReserved[16];
} MvEnumValue;

/* The maximum comes before the minimum; swapping them would still compile but turn the range check
   in setRanged around. */
typedef struct MvFloatValue {
    float fCurValue;
    float fMax;
    float fMin;
    uint32_t nReserved[16];
} MvFloatValue;

typedef struct MvFrameOutInfo {
    uint16_t nWidth;
    uint16_t nHeight;
    uint32_t enPixelType;
    uint32_t nFrameNum;
    uint32_t nDevTimeStampHigh;
    uint32_t nDevTimeStampLow;
    /* Fills bytes 20 to 23, so the 64-bit time stamp starts at byte 24 without hidden padding. */
    uint32_t nReserved0;
    int64_t nHostTimeStamp;
    uint32_t nFrameLen;
    uint32_t nLostPacket;
    uint32_t nReserved[16];
} MvFrameOutInfo;

/* pUser is the only link back to an object, since a C callback has no this; ImageCallback casts it
   to CCameraHik. */
typedef void(MV_SDK_CALL* MvImageCallback)(unsigned char* pData, MvFrameOutInfo* pFrameInfo,
                                           void* pUser);

MV_SDK_API int MV_SDK_CALL MV_CC_EnumDevices(unsigned int nTLayerType,
                                             MvDeviceInfoList* pstDevList);
MV_SDK_API int MV_SDK_CALL MV_CC_CreateHandle(void** phHandle, const MvDeviceInfo* pstDevInfo);
MV_SDK_API int MV_SDK_CALL MV_CC_DestroyHandle(void* hHandle);
MV_SDK_API int MV_SDK_CALL MV_CC_OpenDevice(void* hHandle, unsigned int nAccessMode,
                                            unsigned short nSwitchoverKey);
MV_SDK_API int MV_SDK_CALL MV_CC_RegisterImageCallBack(void* hHandle, MvImageCallback cbOutput,
                                                       void* pUser);
MV_SDK_API int MV_SDK_CALL MV_CC_GetWidth(void* hHandle, MvIntValue* pstValue);
MV_SDK_API int MV_SDK_CALL MV_CC_GetHeight(void* hHandle, MvIntValue* pstValue);
MV_SDK_API int MV_SDK_CALL MV_CC_GetPixelFormat(void* hHandle, MvEnumValue* pstValue);
/* Features are addressed by text, so a misspelt key compiles and can only show up in the result at
   run time. */
MV_SDK_API int MV_SDK_CALL MV_CC_SetEnumValue(void* hHandle, const char* strKey,
                                              unsigned int nValue);
MV_SDK_API int MV_SDK_CALL MV_CC_SetCommandValue(void* hHandle, const char* strKey);
MV_SDK_API int MV_SDK_CALL MV_CC_StartGrabbing(void* hHandle);
MV_SDK_API int MV_SDK_CALL MV_CC_StopGrabbing(void* hHandle);
MV_SDK_API int MV_SDK_CALL MV_CC_SetExposureAutoMode(void* hHandle, unsigned int nMode);
MV_SDK_API int MV_SDK_CALL MV_CC_SetBalanceWhiteAuto(void* hHandle, unsigned int nMode);
MV_SDK_API int MV_SDK_CALL MV_CC_GetExposureTime(void* hHandle, MvFloatValue* pstValue);
MV_SDK_API int MV_SDK_CALL MV_CC_GetGain(void* hHandle, MvFloatValue* pstValue);
/* A float holds whole numbers exactly only up to 16777216; 16777217 is sent as 16777216. */
MV_SDK_API int MV_SDK_CALL MV_CC_SetExposureTime(void* hHandle, float fValue);
MV_SDK_API int MV_SDK_CALL MV_CC_SetGain(void* hHandle, float fValue);
/* Ratios are unsigned, so a property value of -1 arrives as 4294967295. */
MV_SDK_API int MV_SDK_CALL MV_CC_SetBalanceRatioRed(void* hHandle, unsigned int nValue);
MV_SDK_API int MV_SDK_CALL MV_CC_SetBalanceRatioGreen(void* hHandle, unsigned int nValue);
MV_SDK_API int MV_SDK_CALL MV_CC_SetBalanceRatioBlue(void* hHandle, unsigned int nValue);

#ifdef __cplusplus
} /* extern "C" */

/* 32 bytes precede the union and 52 precede the model name within the block: 32 + 52 = 84. */
static_assert(offsetof(MvDeviceInfo, SpecialInfo.stGigEInfo.chModelName) == 84,
              "model name at byte 84");
static_assert(offsetof(MvDeviceInfo, SpecialInfo.stGigEInfo.chSerialNumber) == 196,
              "serial number at byte 196");
/* deviceText takes its reading limit from these array widths. */
static_assert(sizeof(MvGigEInfo::chModelName) == 32 && sizeof(MvGigEInfo::chSerialNumber) == 16,
              "text field widths");
/* With 8-byte pointers, four bytes of padding follow the count. */
static_assert(offsetof(MvDeviceInfoList, pDeviceInfo) == sizeof(void*), "device list layout");
static_assert(offsetof(MvFloatValue, fMax) == 4 && offsetof(MvFloatValue, fMin) == 8,
              "float value layout");
static_assert(offsetof(MvFrameOutInfo, nHeight) == 2 && offsetof(MvFrameOutInfo, enPixelType) == 4,
              "frame information layout");
#endif

#endif /* LXCAM_MV_CAMERA_CONTROL_H */
