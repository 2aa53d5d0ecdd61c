#pragma once
// What the benchmarks share: logging settings held for the length of one benchmark, the
// camera module loaded as a host loads it (through the host library), a host that counts
// frames, and process CPU time.

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/ICameraCallback.h"
#include "host/CameraModule.h"

namespace benchmark {
class State;
}

class ICameraObject;
struct CameraSettings;

namespace lxbench {

// Before any logging: the logging settings of the benchmarks are the ones they set themselves.
void prepareQtLogging();

class ScopedDiscardingHandler {
public:
    ScopedDiscardingHandler();
    ~ScopedDiscardingHandler();
    ScopedDiscardingHandler(const ScopedDiscardingHandler&) = delete;
    ScopedDiscardingHandler& operator=(const ScopedDiscardingHandler&) = delete;

private:
    QtMessageHandler m_previous;
};

// Qt's own message handler.
class ScopedDefaultHandler {
public:
    ScopedDefaultHandler();
    ~ScopedDefaultHandler();
    ScopedDefaultHandler(const ScopedDefaultHandler&) = delete;
    ScopedDefaultHandler& operator=(const ScopedDefaultHandler&) = delete;

private:
    QtMessageHandler m_previous;
};

// Logging rules as a host sets them; no rules again afterwards.
class ScopedFilterRules {
public:
    explicit ScopedFilterRules(const char* rules);
    ~ScopedFilterRules();
    ScopedFilterRules(const ScopedFilterRules&) = delete;
    ScopedFilterRules& operator=(const ScopedFilterRules&) = delete;
};

// File descriptor 2 on the null device.
class ScopedStderrToNull {
public:
    ScopedStderrToNull();
    ~ScopedStderrToNull();
    ScopedStderrToNull(const ScopedStderrToNull&) = delete;
    ScopedStderrToNull& operator=(const ScopedStderrToNull&) = delete;

private:
    int m_saved;
};

// CPU time of every thread of this process, in seconds.
double processCpuSeconds();

// A host's frame counter; the work inside OnImageReady is what a host does at least.
class CountingHost : public ICameraCallback {
public:
    void OnImageReady(ICameraObject* camera) override;
    // What the host does with a frame, whoever delivers it.
    void take(const unsigned char* data, std::int32_t width);
    std::uint64_t frames() const { return m_frames.load(std::memory_order_relaxed); }
    // False if no frame arrived beyond `seen` within the timeout.
    bool waitBeyond(std::uint64_t seen, std::chrono::milliseconds timeout);

private:
    std::atomic<std::uint64_t> m_frames{0};
    std::atomic<std::uintptr_t> m_sink{0};
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::atomic<bool> m_waiting{false};
};

// The module file: $LXCAM_BENCH_MODULE if set (to measure another build of the module against
// the same stand-in), else the one built here.
const char* modulePath(const char* built);

// The camera module, loaded by file through the host library (lxcam::CameraModule) as the host
// tools load it, or the reason it could not be.
class LoadedModule {
public:
    explicit LoadedModule(const char* path);
    bool ok() const { return m_module != nullptr; }
    const QString& error() const { return m_error; }
    const lxcam::CameraModule& module() const { return *m_module; }

private:
    std::unique_ptr<lxcam::CameraModule> m_module;
    QString m_error;
};

// One camera object of the module for the camera `key`; closed and deleted with this.
class ModuleCamera {
public:
    ModuleCamera(const LoadedModule& module, const QString& key, ICameraCallback* host);
    ~ModuleCamera();
    ModuleCamera(const ModuleCamera&) = delete;
    ModuleCamera& operator=(const ModuleCamera&) = delete;
    bool open();
    bool startFreeRun();
    ICameraObject* object() const { return m_camera; }

private:
    const LoadedModule& m_module;
    std::unique_ptr<CameraSettings> m_settings;
    ICameraObject* m_camera;
};

// Frames and costs over one window of steady grabbing.
struct Window {
    std::uint64_t frames = 0;
    double seconds = 0;
    double cpuSeconds = 0;
};
bool measureWindow(CountingHost& host, std::chrono::milliseconds length, Window& window);
// "fps" and "cpu_us_per_frame" of a window.
using Metrics = std::map<std::string, double>;
Metrics metricsOf(const Window& window);

// Ways of doing the same thing, compared side by side in rounds: every round measures each
// variant once. A measurement answers false with the reason in `error`.
struct Variant {
    std::string name;
    std::function<bool(Metrics& metrics, std::string& error)> measure;
};
// Runs the rounds inside one benchmark iteration and reports, as counters, the median of each
// variant's metrics ("<variant>.<metric>") and, for every variant but the first (the
// reference), the median and quartiles over rounds of its metric divided by the reference's
// in the same round ("<variant>.<metric>_ratio", "..._ratio_q1", "..._ratio_q3").
void compareInRounds(benchmark::State& state, const std::vector<Variant>& variants, int rounds);

}  // namespace lxbench
