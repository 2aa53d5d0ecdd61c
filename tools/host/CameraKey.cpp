/*
 * Resolves a text to one of the given keys, by position if numeric, else by leading parts.
 */
#include "CameraKey.h"

namespace lxcam {

QString findCameraKey(const QString& wanted, const QStringList& keys) {
    bool isNumber = false;
    const int number = wanted.toInt(&isNumber, 10);
    // A number never falls through to matching: with three keys, 3 gives keys[2], 4 gives empty.
    if (isNumber)
        return number >= 1 && number <= keys.size() ? keys[number - 1] : QString();
    const QStringList parts = wanted.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    // Parts after the second are ignored; the first match in list order wins.
    for (const QString& key : keys) {
        const QStringList keyParts = key.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (keyParts.size() >= 2 && keyParts[0] == parts[0] && keyParts[1] == parts[1])
            return key;
    }
    return {};
}

}  // namespace lxcam
