// A station on one trigger line: 1, 4 and 16 untimed simulated cameras on one shared line,
// each through a camera object of its own, the line pulsed at 1 kHz for 10 s. Reports whether
// every pulse brought a frame from every camera (the sets, from the trigger numbers the
// frames carry) and the process's CPU time per frame, against one camera in the same round.

#include <benchmark/benchmark.h>

#include <QString>
#include <atomic>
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

using Clock = std::chrono::steady_clock;

constexpr int kCameraCounts[] = {1, 4, 16};
constexpr int kMaxCameras = 16;
constexpr std::uint32_t kWidth = 640, kHeight = 480;
constexpr double kLineRateHz = 1000;
constexpr auto kRun = std::chrono::seconds(10);
constexpr int kRounds = 2;
const char* const kLine = "bench-station";

std::string serialOf(int i) {
    return "BENCH-S" + std::to_string(100 + i).substr(1);
}

void installCameras() {
    MvSimDevice devices[kMaxCameras];
    for (int i = 0; i < kMaxCameras; ++i) {
        MvSimDevice& d = devices[i];
        std::memset(&d, 0, sizeof d);  // pixelClock 0: untimed, every pulse taken
        std::strncpy(d.model, "BenchCam-Station", sizeof d.model - 1);
        std::strncpy(d.serial, serialOf(i).c_str(), sizeof d.serial - 1);
        std::strncpy(d.triggerLine, kLine, sizeof d.triggerLine);
        d.transport = MVSIM_TRANSPORT_GIGE;
        d.width = kWidth;
        d.height = kHeight;
        d.pixelType = MV_PIXEL_MONO8;
        d.exposureMin = 10;
        d.exposureMax = 1e6f;
        d.gainMax = 20;
    }
    MvSim_Reset();
    MvSim_SetJournalEnabled(0);
    MvSim_SetDevices(devices, kMaxCameras);
}

const lxbench::LoadedModule& module() {
    static const lxbench::LoadedModule loaded(lxbench::modulePath(LXCAM_MODULE_PATH));
    return loaded;
}

// A host that counts frames and notes which pulse each answers: the trigger number is in pixels
// 32 .. 63 of row 0 (1 for 0xFF, 0 for 0x00), the line's count before the run its base.
class StationHost : public lxbench::CountingHost {
public:
    StationHost(std::uint64_t base, std::size_t room) : m_base(base), m_answered(room, 0) {}
    void OnImageReady(ICameraObject* camera) override {
        std::uint32_t trigger = 0;
        for (int i = 0; i < 32; ++i)
            trigger = (trigger << 1) | (camera->m_pImageData[32 + i] == 0xFF ? 1u : 0u);
        const std::uint64_t k = static_cast<std::uint32_t>(trigger - m_base) - 1u;
        if (k < m_answered.size())
            m_answered[k] = 1;
        lxbench::CountingHost::OnImageReady(camera);
    }
    // Read once the camera has stopped.
    bool answered(std::uint64_t k) const { return k < m_answered.size() && m_answered[k]; }

private:
    const std::uint64_t m_base;
    std::vector<unsigned char> m_answered;  // the SDK's thread's until the stop
};

bool startHardware(lxbench::ModuleCamera& camera) {
    if (!camera.open())
        return false;
    camera.object()->m_eGrabMode = GrabModeHardwareTrigger;
    return camera.object()->IStartCamera() == 1;
}

bool runStation(int n, lxbench::Metrics& metrics, std::string& error) {
    const lxbench::ScopedDiscardingHandler handler;
    if (!module().ok()) {
        error = module().error().toStdString();
        return false;
    }
    const std::string first = serialOf(0);
    MvSimTriggerLine line{};
    if (MvSim_GetTriggerLine(first.c_str(), &line) != MV_OK) {
        error = "the stand-in tells no trigger line";
        return false;
    }
    const auto room = static_cast<std::size_t>(kLineRateHz * 2 * kRun.count());
    std::vector<std::unique_ptr<StationHost>> hosts;
    std::vector<std::unique_ptr<lxbench::ModuleCamera>> cameras;
    for (int i = 0; i < n; ++i) {
        hosts.push_back(std::make_unique<StationHost>(line.pulses, room));
        const QString key =
            QStringLiteral("BenchCam-Station %1").arg(QString::fromStdString(serialOf(i)));
        cameras.push_back(
            std::make_unique<lxbench::ModuleCamera>(module(), key, hosts.back().get()));
        if (!startHardware(*cameras.back())) {
            error = "the module did not open and start camera " + std::to_string(i + 1);
            return false;
        }
    }
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / kLineRateHz));
    const double cpu0 = lxbench::processCpuSeconds();
    const auto t0 = Clock::now();
    std::uint64_t pulses = 0;
    for (auto next = t0; next - t0 < kRun; next += period) {
        std::this_thread::sleep_until(next);
        MvSim_PulseLine0(first.c_str());
        ++pulses;
    }
    // Every frame due is in once each host has one per pulse (untimed cameras answer at once).
    for (auto& host : hosts) {
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        while (host->frames() < pulses && Clock::now() < giveUp)
            host->waitBeyond(host->frames(), std::chrono::milliseconds(100));
    }
    const double cpu1 = lxbench::processCpuSeconds();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    cameras.clear();  // stopped and closed: the hosts' notes are final
    std::uint64_t total = 0, complete = 0;
    for (auto& host : hosts) total += host->frames();
    for (std::uint64_t k = 0; k < pulses; ++k) {
        bool all = true;
        for (auto& host : hosts) all = all && host->answered(k);
        complete += all ? 1 : 0;
    }
    if (total == 0) {
        error = "no frames";
        return false;
    }
    metrics["pulses"] = static_cast<double>(pulses);
    metrics["pulse_rate_hz"] = static_cast<double>(pulses) / seconds;
    metrics["complete_sets"] = static_cast<double>(complete);
    metrics["incomplete_sets"] = static_cast<double>(pulses - complete);
    metrics["cpu_us_per_frame"] = (cpu1 - cpu0) * 1e6 / static_cast<double>(total);
    return true;
}

void BM_StationOnOneLine(benchmark::State& state) {
    std::vector<lxbench::Variant> variants;
    for (const int n : kCameraCounts) {
        variants.push_back(
            {"cameras_" + std::to_string(n),
             [n](lxbench::Metrics& m, std::string& e) { return runStation(n, m, e); }});
    }
    lxbench::compareInRounds(state, variants, kRounds);
    state.SetLabel(std::to_string(kWidth) + "x" + std::to_string(kHeight) + " Mono8, untimed");
}

BENCHMARK(BM_StationOnOneLine)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    lxbench::prepareQtLogging();
    installCameras();
    benchmark::AddCustomContext("station_seconds", std::to_string(kRun.count()));
    benchmark::AddCustomContext("station_line_rate_hz", std::to_string(kLineRateHz));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
