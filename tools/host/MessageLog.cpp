#include "MessageLog.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <cstdio>

#include "WholeWrite.h"

namespace lxcam {

namespace {

// Written by installMessageLog before any camera exists, read by the handler on any thread.
bool g_toStderr = false;
QFile* g_file = nullptr;
QMutex g_mutex;
QString g_fileError;  // why the log file took no more lines; guarded by g_mutex

const char* levelName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "debug";
        case QtInfoMsg:
            return "info";
        case QtWarningMsg:
            return "warning";
        case QtCriticalMsg:
            return "critical";
        case QtFatalMsg:
            return "fatal";
    }
    return "log";
}

// The module logs from the caller's thread and from the SDK's frame thread (a warning line per
// frame); lines are written whole under one lock.
void handleMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const bool severe = type == QtCriticalMsg || type == QtFatalMsg;
    if (!g_toStderr && !g_file && !severe)
        return;
    const QByteArray line = logLine(type, message).toLocal8Bit() + '\n';
    QMutexLocker lock(&g_mutex);
    if (g_toStderr || severe) {
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
    // After a failed write the file takes no more: the grab goes on, and the end reports it.
    if (g_file && g_fileError.isEmpty() && !writeAll(*g_file, line))
        g_fileError = g_file->errorString();
}

}  // namespace

// A log line as the tools show it, "<level>: <message>", without the line's end.
QString logLine(QtMsgType type, const QString& message) {
    return QLatin1String(levelName(type)) + QLatin1String(": ") + message.trimmed();
}

// Routes every Qt log line (the module's among them) through the tool: hidden unless toStderr
// or logFile ask for it; critical and fatal lines always reach stderr. When nothing would be
// shown the default category's debug and warning output is switched off, which lets the module
// skip composing its per-frame line. Call once, before the module is loaded.
bool installMessageLog(bool toStderr, const QString& logFile, QString* error) {
    g_toStderr = toStderr;
    if (!logFile.isEmpty()) {
        auto* file = new QFile(logFile);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            *error = QStringLiteral("cannot write the log file %1: %2")
                         .arg(logFile, file->errorString());
            delete file;
            return false;
        }
        g_file = file;  // lives to the end of the process: frame threads may still log
    }
    if (!g_toStderr && !g_file)
        QLoggingCategory::setFilterRules(
            QStringLiteral("default.debug=false\n"
                           "default.warning=false"));
    qInstallMessageHandler(handleMessage);
    return true;
}

// Why the log file lacks lines ("cannot write the log file FILE: reason"), or empty while every
// line reached it.
QString logFileError() {
    QMutexLocker lock(&g_mutex);
    if (g_fileError.isEmpty())
        return {};
    return QStringLiteral("cannot write the log file %1: %2").arg(g_file->fileName(), g_fileError);
}

}  // namespace lxcam
