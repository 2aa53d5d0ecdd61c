#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lxcam {

// The line's text without its redraw codes: frames, fps and elapsed seconds, the triggers sent.
std::string progressText(std::int64_t frames, double elapsedSeconds,
                         std::optional<std::int64_t> triggers);

// One status line on stderr, rewritten in place a few times a second. Silent unless stderr
// is a terminal, so that pipes and log files never see it.
class ProgressLine {
public:
    explicit ProgressLine(bool wanted);
    ~ProgressLine();

    void update(std::int64_t frames, double elapsedSeconds, std::optional<std::int64_t> triggers);
    void finish();
    bool active() const { return m_active; }
    // More of the line, asked at every redraw with the seconds elapsed (a recording's figures).
    void setDetail(std::function<std::string(double)> detail) { m_detail = std::move(detail); }

    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    bool m_active;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_nextDraw{};
    std::function<std::string(double)> m_detail;
};

}  // namespace lxcam
