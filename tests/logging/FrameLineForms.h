#pragma once
// The two forms of the per-frame line that the logging tests compare: the module's frame path
// (ImageCallback of a camera object that was never opened, with a buffer of the test's own)
// and the unconditional form the line has without any gate.

#include <QDateTime>
#include <QDebug>
#include <QString>

#include "contract/CameraSettings.h"
#include "contract/ICameraCallback.h"
#include "hik/CCameraHik.h"

namespace lxtest {

class IgnoringHost : public ICameraCallback {
public:
    void OnImageReady(ICameraObject*) override {}
};

class ModuleFramePath {
public:
    ModuleFramePath() {
        m_info.nWidth = 4;
        m_info.nHeight = 4;
        m_info.enPixelType = MV_PIXEL_MONO8;
        m_info.nFrameLen = sizeof m_pixels;
    }
    void deliver() { CCameraHik::ImageCallback(m_pixels, &m_info, &m_camera); }

private:
    CameraSettings m_settings;
    IgnoringHost m_host;
    CCameraHik m_camera{&m_settings, &m_host};
    unsigned char m_pixels[16] = {};
    MvFrameOutInfo m_info{};
};

inline void plainFrameLine(qint64 msecs) {
    QMessageLogger().warning() << "Hikvision Camera image get:" << QString::number(msecs, 10)
                               << Qt::endl;
}

}  // namespace lxtest
