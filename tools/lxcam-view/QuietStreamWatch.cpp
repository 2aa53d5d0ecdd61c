#include "QuietStreamWatch.h"

#include <algorithm>

namespace lxview {

namespace {

// A free-running stream that stops without a word from the SDK is reported after this long,
// or after three of its frame periods where those are longer.
constexpr std::int64_t kQuietMs = 2000;

}  // namespace

void QuietStreamWatch::reset() {
    m_told = false;
    m_lastReceived = 0;
}

void QuietStreamWatch::restart() {
    m_sinceFrame.start();
    m_told = false;
}

QuietStreamWatch::Verdict QuietStreamWatch::arrived(std::int64_t received) {
    m_lastReceived = received;
    m_sinceFrame.start();
    if (!m_told)
        return Verdict::Unchanged;
    m_told = false;
    return Verdict::Back;
}

QuietStreamWatch::Verdict QuietStreamWatch::quiet(double sessionFps, bool watched) {
    std::int64_t boundMs = kQuietMs;
    if (sessionFps > 0)
        boundMs = std::max(boundMs, static_cast<std::int64_t>(3000 / sessionFps));
    if (!watched || !m_sinceFrame.isValid() || m_sinceFrame.elapsed() < boundMs)
        return Verdict::Unchanged;
    m_told = true;
    return Verdict::Quiet;
}

}  // namespace lxview
