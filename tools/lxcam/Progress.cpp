#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace lxcam {

namespace {
constexpr std::chrono::milliseconds kRefresh{250};
}

ProgressLine::ProgressLine(bool wanted) : m_active(wanted && isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
    finish();
}

// The rate over the time so far; before any time has passed there is none to show.
std::string progressText(std::int64_t frames, double elapsedSeconds,
                         std::optional<std::int64_t> triggers) {
    const double fps = elapsedSeconds > 0 ? static_cast<double>(frames) / elapsedSeconds : 0.0;
    char text[160];
    int n = std::snprintf(text, sizeof text, "frames %lld  fps %.1f  elapsed %.1f s",
                          static_cast<long long>(frames), fps, elapsedSeconds);
    if (triggers && n > 0 && static_cast<std::size_t>(n) < sizeof text)
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "  triggers %lld",
                      static_cast<long long>(*triggers));
    return text;
}

// Redraws at most every kRefresh; cheap to call on every turn of the grab loop.
void ProgressLine::update(std::int64_t frames, double elapsedSeconds,
                          std::optional<std::int64_t> triggers) {
    if (!m_active)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (m_drawn && now < m_nextDraw)
        return;
    m_nextDraw = now + kRefresh;
    // \r and "erase to end of line" keep it one line however the numbers shrink.
    std::fprintf(stderr, "\r\033[K%s", progressText(frames, elapsedSeconds, triggers).c_str());
    if (m_detail)
        std::fputs(m_detail(elapsedSeconds).c_str(), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressLine::finish() {
    if (m_active && m_drawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_drawn = false;
}

}  // namespace lxcam
