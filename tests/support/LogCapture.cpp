/*
 * Collects Qt's log messages as text while a LogCapture exists. Qt's handler is a plain function
 * with no user pointer, so it finds the current object through one global pointer and appends
 * under that object's mutex.
 */
#include "LogCapture.h"

#include <atomic>

namespace lxtest {
namespace {
std::atomic<LogCapture*> g_active{nullptr};
}

LogCapture::LogCapture() : m_previous(nullptr) {
    // Set before the handler is installed, so the first message already finds its object.
    g_active.store(this);
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
    // Restored before the pointer is cleared; the other way round, messages in between would be
    // dropped.
    qInstallMessageHandler(m_previous);
    g_active.store(nullptr);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The module's logger carries no context at all.
    const bool noContext = !context.file && !context.function && context.line == 0;
    LogCapture* self = g_active.load();
    if (!self)
        return;
    const char* level = "? ";
    switch (type) {
        case QtDebugMsg:
            level = "D ";
            break;
        case QtInfoMsg:
            level = "I ";
            break;
        case QtWarningMsg:
            level = "W ";
            break;
        case QtCriticalMsg:
            level = "C ";
            break;
        case QtFatalMsg:
            level = "F ";
            break;
    }
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // A warning "x" becomes "W x", or "(context) W x" if it carries a file, function or line.
    self->m_lines.push_back(std::string(noContext ? "" : "(context) ") + level +
                            text.toStdString());
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> LogCapture::linesWithoutFrames() const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
        // Searching from position 0 matches only at the start, level letter included.
        if (line.rfind(kFrameLinePrefix, 0) != 0)
            out.push_back(line);
    }
    return out;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

}  // namespace lxtest
