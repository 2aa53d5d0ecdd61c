/*
 * Declares the call that installs the message log, answering success as a bool.
 */
#pragma once

#include <QString>

namespace lxcam {

bool installMessageLog(bool toStderr, const QString& logFile, QString* error);

}  // namespace lxcam
