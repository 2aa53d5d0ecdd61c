#include "HostMessages.h"

namespace lxcam {

// wanted: the key or number as the user gave it.
QString noCameraMessage(const QString& wanted) {
    return QStringLiteral("no camera with the key '%1'").arg(wanted);
}

QString openRefusedMessage(const QString& key) {
    return QStringLiteral("the camera %1 refused to open").arg(key);
}

// mode: the trigger mode's name as the user spells it (free-run, software, hardware).
QString startRefusedMessage(const QString& key, const QString& mode) {
    return QStringLiteral("the camera %1 refused to start in %2 mode").arg(key, mode);
}

QString propertyRefusedMessage(const QString& name, std::int64_t value) {
    return QStringLiteral("the camera refused %1 %2").arg(name).arg(value);
}

// "camera lost after N frames (T s into the grab)", T with two decimals.
QString cameraLostMessage(std::int64_t framesBefore, double secondsIntoGrab) {
    return QStringLiteral("camera lost after %1 frame%2 (%3 s into the grab)")
        .arg(framesBefore)
        .arg(framesBefore == 1 ? QString() : QStringLiteral("s"))
        .arg(secondsIntoGrab, 0, 'f', 2);
}

// reason: what the stand-in says of its device file (MvSim_DeviceFileError).
QString deviceFileMessage(const QString& reason) {
    return QStringLiteral("the simulated cameras' device file is unusable, so there are none: %1")
        .arg(reason);
}

QString noCameraObjectMessage(const QString& modulePath) {
    return QStringLiteral(
               "the module created no camera object (Camera_Create of %1 answered "
               "null)")
        .arg(modulePath);
}

}  // namespace lxcam
