#include "LogCollector.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "host/MessageLog.h"

namespace lxview::logcollector {

namespace {

// The module writes this line, with the arrival time, for every frame.
const QString kFramePrefix = QStringLiteral("Hikvision Camera image get:");
// Lines kept while the pane does not drain them (a window that is not shown).
constexpr int kMaxPending = 5000;

std::atomic<bool> g_echo{false};
std::atomic<std::int64_t> g_frameLines{0};
std::mutex g_mutex;  // a standard mutex, so that thread checkers see it
QStringList g_pending;

// Runs on any thread, the SDK's frame thread included: the frame line costs one comparison.
void handleMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (message.startsWith(kFramePrefix)) {
        g_frameLines.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const QString line = lxcam::logLine(type, message);
    if (g_echo.load(std::memory_order_relaxed) || type == QtCriticalMsg || type == QtFatalMsg) {
        const QByteArray bytes = line.toLocal8Bit() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pending.size() >= kMaxPending)
        g_pending.removeFirst();
    g_pending << line;
}

}  // namespace

void install(bool echo) {
    g_echo = echo;
    qInstallMessageHandler(handleMessage);
}

QStringList takeLines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    QStringList lines;
    lines.swap(g_pending);
    return lines;
}

std::int64_t frameLines() {
    return g_frameLines.load(std::memory_order_relaxed);
}

}  // namespace lxview::logcollector
