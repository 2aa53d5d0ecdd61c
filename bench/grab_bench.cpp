// Grabbing end to end on the stand-in's simulated cameras, free run without a rate limit:
// frames per second into the host and CPU time per frame through the camera module, against
// the stand-in's frame callback registered directly; and the time from opening to the first
// frame both ways.

#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "MvSimControl.h"
#include "contract/ICameraObject.h"

namespace {

using lxbench::CountingHost;
using lxbench::Window;

struct Camera {
    const char* model;
    const char* serial;
    std::uint32_t width, height;
    const char* label;
};
constexpr Camera kCameras[] = {
    {"BenchCam-VGA", "BENCH-VGA", 640, 480, "640x480 Mono8"},
    {"BenchCam-5MP", "BENCH-5MP", 2592, 1944, "2592x1944 Mono8"},
};
// The cameras a multi-camera host grabs from at once, each with a camera object of its own.
constexpr std::uint32_t kManyCameras = 16;
constexpr std::uint32_t kManyWidth = 640, kManyHeight = 480;
constexpr int kCameraCounts[] = {1, 4, 16};
constexpr auto kWindow = std::chrono::milliseconds(300);
constexpr int kRounds = 12;  // each order of the three variants twice
constexpr int kLatencyRounds = 40;

std::string manySerial(std::uint32_t i) {
    return "BENCH-M" + std::to_string(100 + i).substr(1);
}

void installCameras() {
    constexpr std::uint32_t kCount = 2 + kManyCameras;
    MvSimDevice devices[kCount];
    for (std::uint32_t i = 0; i < kCount; ++i) {
        MvSimDevice& d = devices[i];
        std::memset(&d, 0, sizeof d);
        if (i < 2) {
            std::strncpy(d.model, kCameras[i].model, sizeof d.model - 1);
            std::strncpy(d.serial, kCameras[i].serial, sizeof d.serial - 1);
            d.width = kCameras[i].width;
            d.height = kCameras[i].height;
        } else {
            std::strncpy(d.model, "BenchCam-Many", sizeof d.model - 1);
            std::strncpy(d.serial, manySerial(i - 2).c_str(), sizeof d.serial - 1);
            d.width = kManyWidth;
            d.height = kManyHeight;
        }
        d.transport = MVSIM_TRANSPORT_GIGE;
        d.pixelType = MV_PIXEL_MONO8;
        d.frameRate = 0;  // as fast as the stream thread goes
        d.exposureMin = 10;
        d.exposureMax = 1e6f;
        d.gainMin = 0;
        d.gainMax = 20;
    }
    MvSim_Reset();
    MvSim_SetJournalEnabled(0);
    MvSim_SetDevices(devices, kCount);
}

const lxbench::LoadedModule& module() {
    static const lxbench::LoadedModule loaded(lxbench::modulePath(LXCAM_MODULE_PATH));
    return loaded;
}

QString keyOf(const Camera& camera) {
    return QStringLiteral("%1 %2").arg(QLatin1String(camera.model), QLatin1String(camera.serial));
}

// Logging settings of the host while the module grabs.
enum class Logging { DiscardingHandler, WarningsOff };

bool grabThroughModule(const Camera& camera, Logging logging, lxbench::Metrics& metrics,
                       std::string& error) {
    const lxbench::ScopedDiscardingHandler handler;
    std::unique_ptr<lxbench::ScopedFilterRules> rules;
    if (logging == Logging::WarningsOff)
        rules = std::make_unique<lxbench::ScopedFilterRules>("default.warning=false");
    if (!module().ok()) {
        error = module().error().toStdString();
        return false;
    }
    CountingHost host;
    lxbench::ModuleCamera cam(module(), keyOf(camera), &host);
    Window w;
    if (!cam.open() || !cam.startFreeRun()) {
        error = "the module did not open and start the camera";
        return false;
    }
    if (!lxbench::measureWindow(host, kWindow, w)) {
        error = "no frames";
        return false;
    }
    metrics = lxbench::metricsOf(w);
    return true;
}

// An SDK client without the module: the host's work in a callback of its own.
struct DirectClient {
    void* handle = nullptr;
    CountingHost host;

    static void MV_SDK_CALL onFrame(unsigned char* data, MvFrameOutInfo* info, void* user) {
        static_cast<CountingHost*>(user)->take(data, info->nWidth);
    }
    // What the module does to open and start a camera, without the log lines.
    bool openAndStart(const Camera& camera) {
        MvDeviceInfoList list{};
        if (MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list) != MV_OK)
            return false;
        const MvDeviceInfo* found = nullptr;
        for (std::uint32_t i = 0; i < list.nDeviceNum && !found; ++i) {
            const auto* serial = list.pDeviceInfo[i]->SpecialInfo.stGigEInfo.chSerialNumber;
            if (std::strncmp(reinterpret_cast<const char*>(serial), camera.serial, 16) == 0)
                found = list.pDeviceInfo[i];
        }
        if (!found || MV_CC_CreateHandle(&handle, found) != MV_OK)
            return false;
        MvIntValue width{}, height{};
        MvEnumValue pixel{};
        return MV_CC_OpenDevice(handle, MV_ACCESS_EXCLUSIVE, 0) == MV_OK &&
               MV_CC_RegisterImageCallBack(handle, &onFrame, &host) == MV_OK &&
               MV_CC_GetWidth(handle, &width) == MV_OK &&
               MV_CC_GetHeight(handle, &height) == MV_OK &&
               MV_CC_GetPixelFormat(handle, &pixel) == MV_OK &&
               MV_CC_SetEnumValue(handle, "TriggerMode", 0) == MV_OK &&
               MV_CC_StartGrabbing(handle) == MV_OK;
    }
    ~DirectClient() {
        if (!handle)
            return;
        MV_CC_StopGrabbing(handle);
        MV_CC_DestroyHandle(handle);
    }
};

bool grabDirect(const Camera& camera, lxbench::Metrics& metrics, std::string& error) {
    DirectClient client;
    Window w;
    if (!client.openAndStart(camera)) {
        error = "the stand-in did not open and start the camera";
        return false;
    }
    if (!lxbench::measureWindow(client.host, kWindow, w)) {
        error = "no frames";
        return false;
    }
    metrics = lxbench::metricsOf(w);
    return true;
}

// Frames per second and CPU per frame, free run: the stand-in's callback registered directly
// (the reference), then the module with the two logging settings.
void BM_Grab(benchmark::State& state) {
    const Camera& camera = kCameras[state.range(0)];
    using M = lxbench::Metrics;
    using S = std::string;
    lxbench::compareInRounds(
        state,
        {{"direct", [&](M& m, S& e) { return grabDirect(camera, m, e); }},
         {"module",
          [&](M& m, S& e) { return grabThroughModule(camera, Logging::DiscardingHandler, m, e); }},
         {"module_warnings_off",
          [&](M& m, S& e) { return grabThroughModule(camera, Logging::WarningsOff, m, e); }}},
        kRounds);
    state.SetLabel(camera.label);
}

// n cameras grabbing at once through one module file, a camera object and a host each, as a
// multi-camera host runs them: frames per second per camera (the mean and the slowest) and the
// process's CPU time per frame over all of them.
bool grabMany(int n, lxbench::Metrics& metrics, std::string& error) {
    using Clock = std::chrono::steady_clock;
    const lxbench::ScopedDiscardingHandler handler;
    if (!module().ok()) {
        error = module().error().toStdString();
        return false;
    }
    std::vector<std::unique_ptr<CountingHost>> hosts;
    std::vector<std::unique_ptr<lxbench::ModuleCamera>> cameras;
    for (int i = 0; i < n; ++i) {
        hosts.push_back(std::make_unique<CountingHost>());
        const QString key = QStringLiteral("BenchCam-Many %1")
                                .arg(QString::fromStdString(manySerial(static_cast<uint32_t>(i))));
        cameras.push_back(
            std::make_unique<lxbench::ModuleCamera>(module(), key, hosts.back().get()));
        if (!cameras.back()->open() || !cameras.back()->startFreeRun()) {
            error = "the module did not open and start camera " + std::to_string(i + 1);
            return false;
        }
    }
    for (auto& host : hosts) {
        if (!host->waitBeyond(0, std::chrono::seconds(20))) {
            error = "a camera sent no frame";
            return false;
        }
    }
    auto counts = [&] {
        std::vector<std::uint64_t> c;
        for (auto& host : hosts) c.push_back(host->frames());
        return c;
    };
    const std::vector<std::uint64_t> before = counts();
    const double cpu0 = lxbench::processCpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(kWindow);
    const std::vector<std::uint64_t> after = counts();
    const double cpu1 = lxbench::processCpuSeconds();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::uint64_t total = 0, slowest = UINT64_MAX;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t frames = after[i] - before[i];
        total += frames;
        slowest = std::min(slowest, frames);
    }
    if (slowest == 0) {
        error = "a camera stopped sending frames";
        return false;
    }
    metrics["fps"] = static_cast<double>(total) / n / seconds;
    metrics["fps_slowest"] = static_cast<double>(slowest) / seconds;
    metrics["cpu_us_per_frame"] = (cpu1 - cpu0) * 1e6 / static_cast<double>(total);
    return true;
}

void BM_ManyCameras(benchmark::State& state) {
    std::vector<lxbench::Variant> variants;
    for (const int n : kCameraCounts) {
        variants.push_back(
            {"cameras_" + std::to_string(n),
             [n](lxbench::Metrics& m, std::string& e) { return grabMany(n, m, e); }});
    }
    lxbench::compareInRounds(state, variants, kRounds);
    state.SetLabel(std::to_string(kManyWidth) + "x" + std::to_string(kManyHeight) + " Mono8");
}

// From the host's IOpenCamera call to the return of the first OnImageReady: open, start, first
// frame. The direct client makes the same SDK calls.
bool openToFirstFrameThroughModule(lxbench::Metrics& metrics, std::string& error) {
    using Clock = std::chrono::steady_clock;
    const lxbench::ScopedDiscardingHandler handler;
    if (!module().ok()) {
        error = module().error().toStdString();
        return false;
    }
    CountingHost host;
    lxbench::ModuleCamera cam(module(), keyOf(kCameras[0]), &host);
    const auto t0 = Clock::now();
    if (!cam.open() || !cam.startFreeRun() || !host.waitBeyond(0, std::chrono::seconds(20))) {
        error = "no first frame through the module";
        return false;
    }
    metrics["latency_us"] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    return true;
}

bool openToFirstFrameDirect(lxbench::Metrics& metrics, std::string& error) {
    using Clock = std::chrono::steady_clock;
    DirectClient client;
    const auto t0 = Clock::now();
    if (!client.openAndStart(kCameras[0]) || !client.host.waitBeyond(0, std::chrono::seconds(20))) {
        error = "no first frame from the stand-in";
        return false;
    }
    metrics["latency_us"] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    return true;
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    lxbench::compareInRounds(
        state, {{"direct", openToFirstFrameDirect}, {"module", openToFirstFrameThroughModule}},
        kLatencyRounds);
    state.SetLabel(kCameras[0].label);
}

BENCHMARK(BM_Grab)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_OpenToFirstFrame)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ManyCameras)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    lxbench::prepareQtLogging();
    installCameras();
    benchmark::AddCustomContext("qt_version", qVersion());
    benchmark::AddCustomContext("grab_window_ms", std::to_string(kWindow.count()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
