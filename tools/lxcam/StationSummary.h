#pragma once

// A station grab's own part of the summary, in text and JSON: the sets its matcher counted.

#include <QJsonObject>
#include <QString>

#include "Summary.h"
#include "engine/StationSets.h"

namespace lxcam {

QString stationText(const StationReport& report);
QJsonObject stationJson(const StationReport& report);

}  // namespace lxcam
