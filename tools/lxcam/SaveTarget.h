#pragma once

#include <QByteArray>
#include <QString>

#include "contract/CameraVocabulary.h"

namespace lxcam {

QString checkSaveFile(const QString& path, QByteArray* format);
QString checkSaveFolder(const QString& dir);
QString checkRecordFolder(const QString& dir);
QString formatHoldsFrames(const QByteArray& format, PixelFormat pixelFormat);
QString savableSuffixes();

}  // namespace lxcam
