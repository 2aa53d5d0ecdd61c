#pragma once
// Captures what the module logs, as whole lines with their level, while it is alive.

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <string>
#include <vector>

namespace lxtest {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "W " + text for warnings, "D " + text for debug lines (also "I ", "C ", "F ").
    std::vector<std::string> lines() const;
    // Lines other than the per-frame warning.
    std::vector<std::string> linesWithoutFrames() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    QtMessageHandler m_previous;
};

// The per-frame warning prefix.
inline const char* kFrameLinePrefix = "W Hikvision Camera image get: \"";

}  // namespace lxtest
