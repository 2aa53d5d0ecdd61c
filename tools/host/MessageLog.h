/*
 * Routes the process's Qt log lines to stderr, a file or nowhere.
 */
#pragma once

#include <QString>
#include <QtGlobal>

namespace lxcam {

bool installMessageLog(bool toStderr, const QString& logFile, QString* error);
QString logLine(QtMsgType type, const QString& message);
QString logFileError();

}  // namespace lxcam
