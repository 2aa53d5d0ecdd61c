#include "BenchSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "contract/CameraSettings.h"
#include "contract/ICameraObject.h"

namespace lxbench {

namespace {

void discard(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

// Rules, pattern and fatal warnings from the environment would change what is measured, and a
// fatal warning would end the run at the first frame. Qt's handler is told to write to stderr
// even when stderr is no terminal, so that it writes there and nowhere else.
void prepareQtLogging() {
    qunsetenv("QT_LOGGING_RULES");
    qunsetenv("QT_MESSAGE_PATTERN");
    qunsetenv("QT_FATAL_WARNINGS");
    qunsetenv("QT_FATAL_CRITICALS");
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
}

ScopedDiscardingHandler::ScopedDiscardingHandler() : m_previous(qInstallMessageHandler(discard)) {}
ScopedDiscardingHandler::~ScopedDiscardingHandler() {
    qInstallMessageHandler(m_previous);
}

ScopedDefaultHandler::ScopedDefaultHandler() : m_previous(qInstallMessageHandler(nullptr)) {}
ScopedDefaultHandler::~ScopedDefaultHandler() {
    qInstallMessageHandler(m_previous);
}

ScopedFilterRules::ScopedFilterRules(const char* rules) {
    QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
}
ScopedFilterRules::~ScopedFilterRules() {
    QLoggingCategory::setFilterRules(QString());
}

ScopedStderrToNull::ScopedStderrToNull() : m_saved(-1) {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    m_saved = dup(STDERR_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
}
ScopedStderrToNull::~ScopedStderrToNull() {
    std::fflush(stderr);
    if (m_saved < 0)
        return;
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void CountingHost::OnImageReady(ICameraObject* camera) {
    take(camera->m_pImageData, camera->m_nWidth);
}

// A host reads at least the pointer and the width. Waking a waiter only when one waits keeps a
// lock off the per-frame path.
void CountingHost::take(const unsigned char* data, std::int32_t width) {
    m_sink.store(reinterpret_cast<std::uintptr_t>(data) + static_cast<std::uintptr_t>(width),
                 std::memory_order_relaxed);
    m_frames.fetch_add(1);
    if (m_waiting.load()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived.notify_all();
    }
}

bool CountingHost::waitBeyond(std::uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting.store(true);
    const bool arrived = m_arrived.wait_for(lock, timeout, [&] { return m_frames.load() > seen; });
    m_waiting.store(false);
    return arrived;
}

const char* modulePath(const char* built) {
    const char* other = std::getenv("LXCAM_BENCH_MODULE");
    return other && *other ? other : built;
}

// In the body: m_error must exist before load writes the reason into it.
LoadedModule::LoadedModule(const char* path) {
    m_module = lxcam::CameraModule::load(QString::fromLocal8Bit(path), &m_error);
}

ModuleCamera::ModuleCamera(const LoadedModule& module, const QString& key, ICameraCallback* host)
    : m_module(module), m_settings(std::make_unique<CameraSettings>()), m_camera(nullptr) {
    m_settings->strCameraKey = key;
    m_camera = module.module().create(m_settings.get(), host);
}

ModuleCamera::~ModuleCamera() {
    m_camera->ICloseCamera();
    m_module.module().destroy(m_camera);
}

bool ModuleCamera::open() {
    return m_camera->IOpenCamera() == 1;
}

bool ModuleCamera::startFreeRun() {
    m_camera->m_eGrabMode = GrabModeFreeRun;
    return m_camera->IStartCamera() == 1;
}

// The window runs from the arrival of one frame to the arrival of another, so that its frames
// and its length match to within the waiting thread's wake-up time.
bool measureWindow(CountingHost& host, std::chrono::milliseconds length, Window& window) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kTimeout = std::chrono::seconds(20);
    if (!host.waitBeyond(0, kTimeout) || !host.waitBeyond(host.frames(), kTimeout))
        return false;
    const std::uint64_t frames0 = host.frames();
    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(length);
    if (!host.waitBeyond(host.frames(), kTimeout))
        return false;
    const auto t1 = Clock::now();
    const double cpu1 = processCpuSeconds();
    const std::uint64_t frames1 = host.frames();
    window.frames = frames1 - frames0;
    window.seconds = std::chrono::duration<double>(t1 - t0).count();
    window.cpuSeconds = cpu1 - cpu0;
    return window.frames > 0;
}

Metrics metricsOf(const Window& window) {
    const double frames = static_cast<double>(window.frames);
    return {{"fps", frames / window.seconds},
            {"cpu_us_per_frame", window.cpuSeconds * 1e6 / frames}};
}

namespace {

// The value below which a share q of the values lie, between neighbours where it falls
// between two.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    if (below + 1 >= values.size())
        return values.back();
    const double share = at - static_cast<double>(below);
    return values[below] * (1 - share) + values[below + 1] * share;
}

}  // namespace

namespace {

// The orders of n variants for the rounds. Where the rounds are a multiple of n!, every order in
// turn, so that each variant comes first, last and after each other one equally often. Else the
// rows of a balanced Latin square (Williams' design: n rows, 2n for odd n), in turn: each variant
// takes each place, and follows each other one, equally often over a multiple of its rows.
std::vector<std::vector<std::size_t>> roundOrders(std::size_t n, int rounds) {
    std::vector<std::size_t> order(n);
    for (std::size_t v = 0; v < n; ++v) order[v] = v;
    std::size_t factorial = 1;
    for (std::size_t k = 2; k <= n; ++k) factorial *= k;
    std::vector<std::vector<std::size_t>> rows;
    if (static_cast<std::size_t>(rounds) % factorial == 0) {
        do rows.push_back(order);
        while (std::next_permutation(order.begin(), order.end()));
    } else {
        // First row 0, n-1, 1, n-2, ...; row i adds i to each place, modulo n.
        std::vector<std::size_t> first;
        for (std::size_t k = 0; k < n; ++k) first.push_back(k % 2 == 0 ? k / 2 : n - 1 - k / 2);
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<std::size_t> row;
            for (const std::size_t v : first) row.push_back((v + i) % n);
            rows.push_back(row);
        }
        if (n % 2 == 1) {
            for (std::size_t i = 0; i < n; ++i) rows.emplace_back(rows[i].rbegin(), rows[i].rend());
        }
    }
    std::vector<std::vector<std::size_t>> orders;
    for (int r = 0; r < rounds; ++r)
        orders.push_back(rows[static_cast<std::size_t>(r) % rows.size()]);
    return orders;
}

}  // namespace

// Every round measures each variant once, in the round's order (see roundOrders): what one
// session leaves behind (a warm cache, a camera still settling) then weighs on every variant
// alike.
void compareInRounds(benchmark::State& state, const std::vector<Variant>& variants, int rounds) {
    const std::size_t n = variants.size();
    // results[round][variant]
    std::vector<std::vector<Metrics>> results(static_cast<std::size_t>(rounds),
                                              std::vector<Metrics>(n));
    const std::vector<std::vector<std::size_t>> orders = roundOrders(n, rounds);
    for (auto _ : state) {
        for (std::size_t r = 0; r < results.size(); ++r) {
            for (const std::size_t v : orders[r]) {
                std::string error;
                if (!variants[v].measure(results[r][v], error)) {
                    state.SkipWithError((variants[v].name + ": " + error).c_str());
                    return;
                }
            }
        }
    }
    for (std::size_t v = 0; v < n; ++v) {
        for (const auto& metric : results[0][v]) {
            const std::string& key = metric.first;
            const std::string name = variants[v].name + "." + key;
            std::vector<double> values, ratios;
            for (const auto& round : results) {
                values.push_back(round[v].at(key));
                const double reference = round[0].count(key) ? round[0].at(key) : 0;
                if (v > 0 && reference != 0)
                    ratios.push_back(round[v].at(key) / reference);
            }
            state.counters[name] = quantile(values, 0.5);
            if (ratios.size() == values.size()) {
                state.counters[name + "_ratio"] = quantile(ratios, 0.5);
                state.counters[name + "_ratio_q1"] = quantile(ratios, 0.25);
                state.counters[name + "_ratio_q3"] = quantile(ratios, 0.75);
            }
        }
    }
    state.counters["rounds"] = rounds;
}

}  // namespace lxbench
