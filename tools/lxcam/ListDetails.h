#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "host/DeviceDetails.h"

namespace lxcam {

// list --long: each listed key, numbered as grab takes it, with what the SDK told of it.
QString detailedKeys(const QStringList& keys, const std::vector<DeviceDetails>& details);
QJsonArray detailsJson(const QStringList& keys, const std::vector<DeviceDetails>& details);

}  // namespace lxcam
