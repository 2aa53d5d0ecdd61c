#pragma once

#include <QString>

#include "CameraVocabulary.h"

// The host's settings record for one camera. A camera module reads strCameraKey,
// ePixelFormat, nExposureTime and nGain and never writes the record; the other fields are the
// host's own and keep their places so that every module sees the same layout.
struct CameraSettings {
    CameraType eCameraType = CameraTypeUnknown;  // which module serves this camera
    QString strCameraName;                       // the host's display name
    QString strCameraKey;                        // "<model name> <serial number>"
    PixelFormat ePixelFormat = None;             // presets ICameraObject::m_nBitsPerPixel
    std::int32_t nTimeoutMs = 1000;              // the host's frame timeout
    std::int32_t nExposureTime = 0;              // in the camera's exposure-time unit
    std::int32_t nGain = 0;                      // in the camera's gain unit
    std::int32_t nRotation = 0;                  // the host's display rotation, degrees
};
