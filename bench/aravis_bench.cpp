// Through Aravis on a GigE Vision emulator (arv-fake-gv-camera-0.8) at the address in
// $MVSIM_GENICAM: frames per second and CPU time per frame through the camera module on the
// stand-in's GenICam provider, against a plain Aravis consumer of the same emulator. Run only
// inside a private network namespace with loopback (scripts/bench.sh does so). Without the
// provider or the emulator every benchmark here ends with "not available".

#include <arpa/inet.h>
#include <arv.h>
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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

// Long windows and rounds in every order: the CPU figures of a stream at 100 frames/s spread
// widely from one second to the next on a shared machine.
constexpr auto kWindow = std::chrono::milliseconds(2000);
constexpr int kRounds = 12;  // three times through a balanced Latin square of the 4 variants
// The rate every size is measured at; both consumers are held to what the emulator sends.
constexpr double kFrameRate = 100;
// As many buffers as the stand-in's GenICam stream keeps.
constexpr unsigned kBuffers = 8;

struct Setup {
    std::string address;      // the emulator
    QString key;              // its camera key through the module
    std::string unavailable;  // why the comparison cannot run, if it cannot
    double frameRate = 0;
    std::string region;
};
Setup g_setup;

const lxbench::LoadedModule& module() {
    static const lxbench::LoadedModule loaded(lxbench::modulePath(LXCAM_MODULE_PATH));
    return loaded;
}

// Aravis objects released with their owner.
template <typename T>
struct GObjectPtr {
    T* p = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T* object) : p(object) {}
    ~GObjectPtr() {
        if (p)
            g_object_unref(p);
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

struct Error {
    GError* e = nullptr;
    ~Error() {
        if (e)
            g_error_free(e);
    }
    GError** out() {
        if (e)
            g_clear_error(&e);
        return &e;
    }
    explicit operator bool() const { return e != nullptr; }
    std::string text() const { return e ? e->message : "unknown error"; }
};

// The emulator by unicast from loopback, as the stand-in reaches a listed address.
ArvCamera* connectCamera(const std::string& address, Error& error) {
    GInetAddress* device = g_inet_address_new_from_string(address.c_str());
    GInetAddress* local = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    if (!device) {
        g_object_unref(local);
        return nullptr;
    }
    ArvDevice* gv = arv_gv_device_new(local, device, error.out());
    g_object_unref(device);
    g_object_unref(local);
    if (!gv)
        return nullptr;
    ArvCamera* camera = arv_camera_new_with_device(gv, error.out());
    g_object_unref(gv);
    return camera;
}

// The emulator keeps its registers across connections: its rate and image size are set before
// any consumer connects, and trigger mode is off for free run.
bool connectEmulator(Setup& s, GObjectPtr<ArvCamera>& camera) {
    Error error;
    // The emulator may still be starting.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(camera.p = connectCamera(s.address, error)) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!camera) {
        s.unavailable = "no GigE Vision emulator at " + s.address + ": " + error.text();
        return false;
    }
    return true;
}

// The emulator's bounds, read once: its sensor size and highest frame rate.
struct Bounds {
    gint sensorWidth = 0, sensorHeight = 0;
    double maxRate = 0;
};
Bounds g_bounds;

bool readBounds(Setup& s) {
    GObjectPtr<ArvCamera> camera;
    if (!connectEmulator(s, camera))
        return false;
    Error error;
    arv_camera_get_sensor_size(camera.get(), &g_bounds.sensorWidth, &g_bounds.sensorHeight,
                               error.out());
    double minRate = 0;
    arv_camera_get_frame_rate_bounds(camera.get(), &minRate, &g_bounds.maxRate, error.out());
    if (error) {
        s.unavailable = "the emulator did not tell its bounds: " + error.text();
        return false;
    }
    return true;
}

// Sets the image size and the rate; afterwards s tells what the emulator took.
bool configureEmulator(Setup& s, gint width, gint height, double rate, std::string& failure) {
    GObjectPtr<ArvCamera> camera;
    if (!connectEmulator(s, camera)) {
        failure = s.unavailable;
        return false;
    }
    Error error;
    arv_camera_set_region(camera.get(), 0, 0, width, height, error.out());
    if (!error)
        arv_camera_set_frame_rate(camera.get(), rate, error.out());
    if (error) {
        failure = "the emulator refused the size or the frame rate: " + error.text();
        return false;
    }
    s.frameRate = arv_camera_get_frame_rate(camera.get(), error.out());
    gint x = 0, y = 0, w = 0, h = 0;
    arv_camera_get_region(camera.get(), &x, &y, &w, &h, error.out());
    const char* format = arv_camera_get_pixel_format_as_string(camera.get(), error.out());
    s.region = std::to_string(w) + "x" + std::to_string(h) + " " + (format ? format : "?");
    return true;
}

// The emulator as the module lists it: the only camera once the simulated ones are gone.
bool findThroughModule(Setup& s) {
    MvSimDevice none{};
    MvSim_SetDevices(&none, 0);
    if (!module().ok()) {
        s.unavailable = module().error().toStdString();
        return false;
    }
    CountingHost host;
    lxbench::ModuleCamera probe(module(), QString(), &host);
    const QStringList keys = probe.object()->IEnumCameras();
    if (keys.isEmpty()) {
        s.unavailable =
            "the stand-in lists no GenICam camera (built without its GenICam provider, or "
            "MVSIM_GENICAM does not reach the emulator)";
        return false;
    }
    s.key = keys.first();
    return true;
}

void prepare() {
    const char* setting = std::getenv("MVSIM_GENICAM");
    if (!setting || !*setting) {
        g_setup.unavailable = "MVSIM_GENICAM is not set";
        return;
    }
    // The first listed address is the emulator; anything else in the setting is ignored here.
    std::string address(setting);
    address = address.substr(0, address.find(','));
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        g_setup.unavailable = "MVSIM_GENICAM does not start with an IPv4 address";
        return;
    }
    g_setup.address = address;
    if (readBounds(g_setup))
        findThroughModule(g_setup);
}

void addIncomplete(lxbench::Metrics& metrics, std::uint64_t incomplete) {
    metrics["incomplete"] = static_cast<double>(incomplete);
}

std::uint64_t incompleteSoFar() {
    MvSimCounters c{};
    MvSim_GetCounters(&c);
    return c.framesIncomplete;
}

enum class Logging { DiscardingHandler, WarningsOff };

bool grabThroughModule(Logging logging, lxbench::Metrics& metrics, std::string& error) {
    const lxbench::ScopedDiscardingHandler handler;
    std::unique_ptr<lxbench::ScopedFilterRules> rules;
    if (logging == Logging::WarningsOff)
        rules = std::make_unique<lxbench::ScopedFilterRules>("default.warning=false");
    CountingHost host;
    lxbench::ModuleCamera cam(module(), g_setup.key, &host);
    if (!cam.open() || !cam.startFreeRun()) {
        error = "the module did not open and start the emulator";
        return false;
    }
    const std::uint64_t incomplete0 = incompleteSoFar();
    Window w;
    if (!lxbench::measureWindow(host, kWindow, w)) {
        error = "no frames through the module";
        return false;
    }
    metrics = lxbench::metricsOf(w);
    addIncomplete(metrics, incompleteSoFar() - incomplete0);
    return true;
}

// An SDK client of the stand-in without the module: its own callback registered directly, so
// that the stand-in's hop (provider, gate) shows apart from the module's share.
struct DirectClient {
    void* handle = nullptr;
    CountingHost host;

    static void MV_SDK_CALL onFrame(unsigned char* data, MvFrameOutInfo* info, void* user) {
        static_cast<CountingHost*>(user)->take(data, info->nWidth);
    }
    bool openAndStart() {
        MvDeviceInfoList list{};
        if (MV_CC_EnumDevices(MV_GIGE_DEVICE, &list) != MV_OK || list.nDeviceNum == 0)
            return false;
        return MV_CC_CreateHandle(&handle, list.pDeviceInfo[0]) == MV_OK &&
               MV_CC_OpenDevice(handle, MV_ACCESS_EXCLUSIVE, 0) == MV_OK &&
               MV_CC_RegisterImageCallBack(handle, &onFrame, &host) == MV_OK &&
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

bool grabDirect(lxbench::Metrics& metrics, std::string& error) {
    DirectClient client;
    if (!client.openAndStart()) {
        error = "the stand-in did not open and start the emulator";
        return false;
    }
    const std::uint64_t incomplete0 = incompleteSoFar();
    Window w;
    if (!lxbench::measureWindow(client.host, kWindow, w)) {
        error = "no frames through the stand-in";
        return false;
    }
    metrics = lxbench::metricsOf(w);
    addIncomplete(metrics, incompleteSoFar() - incomplete0);
    return true;
}

// A plain Aravis consumer with the stand-in's stream set-up: continuous acquisition, kBuffers
// buffers of the payload size, a stream callback that takes each completed buffer while Aravis
// hands it over and returns the ones handed over before; the host's work in the callback.
struct PlainConsumer {
    CountingHost host;
    ArvStream* stream = nullptr;  // set before the first buffer completes
    std::atomic<std::uint64_t> incomplete{0};

    static void onStreamEvent(void* data, ArvStreamCallbackType type, ArvBuffer* buffer) {
        if (type != ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE || !buffer)
            return;
        auto* self = static_cast<PlainConsumer*>(data);
        while (ArvBuffer* done = arv_stream_try_pop_buffer(self->stream))
            arv_stream_push_buffer(self->stream, done);
        if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS) {
            std::size_t size = 0;
            const void* pixels = arv_buffer_get_image_data(buffer, &size);
            self->host.take(static_cast<const unsigned char*>(pixels),
                            arv_buffer_get_image_width(buffer));
        } else {
            self->incomplete.fetch_add(1, std::memory_order_relaxed);
        }
    }
};

bool grabPlain(lxbench::Metrics& metrics, std::string& failure) {
    PlainConsumer consumer;
    Error error;
    GObjectPtr<ArvCamera> camera(connectCamera(g_setup.address, error));
    if (!camera) {
        failure = "no connection to the emulator: " + error.text();
        return false;
    }
    arv_camera_set_acquisition_mode(camera.get(), ARV_ACQUISITION_MODE_CONTINUOUS, error.out());
    const guint payload = arv_camera_get_payload(camera.get(), error.out());
    if (error || payload == 0) {
        failure = "no payload size from the emulator: " + error.text();
        return false;
    }
    GObjectPtr<ArvStream> stream(arv_camera_create_stream(
        camera.get(), &PlainConsumer::onStreamEvent, &consumer, error.out()));
    if (!stream) {
        failure = "no stream from the emulator: " + error.text();
        return false;
    }
    consumer.stream = stream.get();
    for (unsigned i = 0; i < kBuffers; ++i)
        arv_stream_push_buffer(stream.get(), arv_buffer_new_allocate(payload));
    arv_camera_start_acquisition(camera.get(), error.out());
    Window w;
    const bool measured = !error && lxbench::measureWindow(consumer.host, kWindow, w);
    const std::uint64_t incomplete = consumer.incomplete.load();
    arv_camera_stop_acquisition(camera.get(), error.out());
    if (!measured) {
        failure = "no frames from the emulator";
        return false;
    }
    metrics = lxbench::metricsOf(w);
    addIncomplete(metrics, incomplete);
    return true;
}

// The plain consumer is the reference. Arguments: the image size and the rate asked for.
void BM_Aravis(benchmark::State& state, gint width, gint height, double rate) {
    if (!g_setup.unavailable.empty()) {
        state.SkipWithError(("not available: " + g_setup.unavailable).c_str());
        return;
    }
    std::string failure;
    if (!configureEmulator(g_setup, width, height, rate, failure)) {
        state.SkipWithError(failure.c_str());
        return;
    }
    using M = lxbench::Metrics;
    using S = std::string;
    lxbench::compareInRounds(
        state,
        {{"plain", grabPlain},
         {"module", [](M& m, S& e) { return grabThroughModule(Logging::DiscardingHandler, m, e); }},
         {"module_warnings_off",
          [](M& m, S& e) { return grabThroughModule(Logging::WarningsOff, m, e); }},
         {"standin_direct", grabDirect}},
        kRounds);
    state.SetLabel(g_setup.region);
    state.counters["frame_rate_asked"] = rate;
    state.counters["frame_rate_set"] = g_setup.frameRate;
}

// Two image sizes, each at 100 frames/s and at the emulator's highest rate (one run where the
// two are the same). The sizes: 512x512 and the largest square the sensor holds up to
// 2048x2048.
void registerAravisBenchmarks() {
    const gint large = std::max<gint>(
        512, std::min<gint>(2048, std::min(g_bounds.sensorWidth, g_bounds.sensorHeight)));
    const gint sizes[] = {512, large};
    std::vector<double> rates{kFrameRate};
    if (g_bounds.maxRate > kFrameRate * 1.001)
        rates.push_back(g_bounds.maxRate);
    for (const gint size : sizes) {
        for (const double rate : rates) {
            const std::string name = "BM_Aravis/" + std::to_string(size) + "/" +
                                     std::to_string(static_cast<int>(rate + 0.5));
            benchmark::RegisterBenchmark(name.c_str(), BM_Aravis, size, size, rate)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
        if (size == large && large == 512)
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    lxbench::prepareQtLogging();
    MvSim_Reset();
    MvSim_SetJournalEnabled(0);
    prepare();
    registerAravisBenchmarks();
    benchmark::AddCustomContext("qt_version", qVersion());
    benchmark::AddCustomContext("aravis_version", std::to_string(arv_get_major_version()) + "." +
                                                      std::to_string(arv_get_minor_version()) +
                                                      "." +
                                                      std::to_string(arv_get_micro_version()));
    benchmark::AddCustomContext("aravis_available", g_setup.unavailable.empty() ? "yes" : "no");
    benchmark::AddCustomContext("aravis_unavailable_reason", g_setup.unavailable);
    benchmark::AddCustomContext("aravis_emulator", g_setup.address);
    benchmark::AddCustomContext("aravis_max_frame_rate", std::to_string(g_bounds.maxRate));
    benchmark::AddCustomContext("aravis_sensor", std::to_string(g_bounds.sensorWidth) + "x" +
                                                     std::to_string(g_bounds.sensorHeight));
    benchmark::AddCustomContext("grab_window_ms", std::to_string(kWindow.count()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
