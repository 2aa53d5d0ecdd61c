#pragma once

#include <QString>
#include <cstdint>

// The wording of a host's failures, shared by lxcam and the Python package so that both say
// the same thing for the same fault.
namespace lxcam {

QString noCameraMessage(const QString& wanted);
QString openRefusedMessage(const QString& key);
QString startRefusedMessage(const QString& key, const QString& mode);
QString propertyRefusedMessage(const QString& name, std::int64_t value);
QString cameraLostMessage(std::int64_t framesBefore, double secondsIntoGrab);
QString deviceFileMessage(const QString& reason);
QString noCameraObjectMessage(const QString& modulePath);

}  // namespace lxcam
