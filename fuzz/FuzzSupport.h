#pragma once
// What the fuzz targets share: a reader over the fuzzer's input, checks that end the run with a
// message, a message handler that keeps the module's lines instead of printing them, and the
// callback of a camera object that must never deliver a frame.

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MvSimControl.h"
#include "contract/ICameraCallback.h"

namespace lxfuzz {

// Takes values from the front of the input; once it is used up, every value is zero.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}

    template <class T>
    T take() {
        T value;
        std::memset(&value, 0, sizeof(value));
        const std::size_t n = std::min(sizeof(value), m_left);
        std::memcpy(&value, m_data, n);
        skip(n);
        return value;
    }
    // Up to n bytes.
    std::string bytes(std::size_t n) {
        n = std::min(n, m_left);
        std::string out(reinterpret_cast<const char*>(m_data), n);
        skip(n);
        return out;
    }
    std::string rest() { return bytes(m_left); }
    bool empty() const { return m_left == 0; }

private:
    void skip(std::size_t n) {
        m_data += n;
        m_left -= n;
    }
    const std::uint8_t* m_data;
    std::size_t m_left;
};

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::lxfuzz::fail(#condition, __FILE__, __LINE__))

// One line the module logged: its level and its text.
struct Line {
    QtMsgType type;
    QString text;
};

// The lines of the current input, the per-frame line counted apart. Installed once per process.
class Log {
public:
    static void install() { qInstallMessageHandler(&Log::handle); }
    static void clear() {
        lines().clear();
        frameLines() = 0;
    }
    static std::vector<Line>& lines() {
        static std::vector<Line> kept;
        return kept;
    }
    static std::size_t& frameLines() {
        static std::size_t count = 0;
        return count;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (text.startsWith(QLatin1String("Hikvision Camera image get:")))
            ++frameLines();
        else
            lines().push_back({type, text});
    }
};

// The callback of a camera object that lists, opens or takes properties but never grabs: a frame
// there ends the run.
class NoFramesExpected final : public ICameraCallback {
public:
    void OnImageReady(ICameraObject*) override { FUZZ_CHECK(!"no frame while not grabbing"); }
};

// The start of every input of a target that drives the module: the module's lines kept from the
// first input on, and a fresh stand-in, since what it keeps between runs would look like a leak.
inline void freshRun() {
    static const bool ready = [] {
        Log::install();
        return true;
    }();
    static_cast<void>(ready);
    MvSim_Reset();
}

}  // namespace lxfuzz
