#pragma once

#include <QString>
#include <QStringList>

namespace lxcam {

// The listed key that `wanted` names: a number from 1 as `list` shows it, or a key whose first
// two blank-separated parts match. Empty when none does.
QString findCameraKey(const QString& wanted, const QStringList& keys);

}  // namespace lxcam
