// The frame path, per frame: from the SDK's call of ImageCallback to the return of the host's
// OnImageReady, under the logging settings a host may choose, against the same work without
// the log line and against an adapter that copies each frame into a buffer of its own.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "contract/CameraSettings.h"
#include "contract/ICameraCallback.h"
#include "hik/CCameraHik.h"

namespace {

struct FrameSize {
    const char* name;
    std::uint16_t width, height;
};
// Mono8, so one byte per pixel.
constexpr FrameSize kSizes[] = {{"1MP", 1024, 1024}, {"5MP", 2592, 1944}};
constexpr int k5MP = 1;
// As many buffers as the stand-in's pool, so a copy reads memory the cache has not just seen.
constexpr int kPoolSlots = 8;

// The SDK's buffers of one frame size, each written once so that its pages exist.
class BufferPool {
public:
    explicit BufferPool(const FrameSize& size) : m_bytes(std::size_t{size.width} * size.height) {
        for (auto& slot : m_slots) {
            slot.reset(new unsigned char[m_bytes]);
            std::memset(slot.get(), 0x5A, m_bytes);
        }
        m_info.nWidth = size.width;
        m_info.nHeight = size.height;
        m_info.enPixelType = MV_PIXEL_MONO8;
        m_info.nFrameLen = static_cast<std::uint32_t>(m_bytes);
    }
    unsigned char* slot(std::size_t i) { return m_slots[i % kPoolSlots].get(); }
    MvFrameOutInfo* info() { return &m_info; }
    std::size_t bytes() const { return m_bytes; }

private:
    std::size_t m_bytes;
    std::unique_ptr<unsigned char[]> m_slots[kPoolSlots];
    MvFrameOutInfo m_info{};
};

BufferPool& pool(int size) {
    static BufferPool pools[] = {BufferPool(kSizes[0]), BufferPool(kSizes[1])};
    return pools[size];
}

// The host: reads what a host reads inside OnImageReady and checks that the pointer it is given
// is the one it expects (the SDK's buffer for a zero-copy adapter).
class CheckingHost : public ICameraCallback {
public:
    void OnImageReady(ICameraObject* camera) override {
        if (camera->m_pImageData != expected)
            ++mismatches;
        benchmark::DoNotOptimize(camera->m_nFrameCount);
        benchmark::DoNotOptimize(camera->m_nWidth);
        benchmark::DoNotOptimize(camera->m_nBitsPerPixel);
        ++frames;
    }
    const unsigned char* expected = nullptr;
    std::uint64_t mismatches = 0;
    std::uint64_t frames = 0;
};

// The module's frame path without the log line: the same tests, the same six stores into a
// camera object's fields in the same order and the same virtual call. CopyFrame adds what an
// adapter that hands the host a copy pays: one copy into a buffer the adapter keeps.
template <bool CopyFrame>
class ReplicaAdapter {
public:
    ReplicaAdapter(ICameraObject* camera, ICameraCallback* host, std::size_t ownBytes)
        : m_camera(camera), m_host(host), m_own(CopyFrame ? ownBytes : 0) {}

    static void MV_SDK_CALL ImageCallback(unsigned char* pData, MvFrameOutInfo* pFrameInfo,
                                          void* pUser) {
        if (!pUser)
            return;
        if (!pData)
            return;
        if (!pFrameInfo)
            return;
        static_cast<ReplicaAdapter*>(pUser)->HandleImage(pData, pFrameInfo);
    }
    unsigned char* own() { return m_own.data(); }

private:
    __attribute__((noinline)) void HandleImage(unsigned char* pData, MvFrameOutInfo* pFrameInfo) {
        if (CopyFrame) {
            const std::size_t bytes = std::size_t{pFrameInfo->nWidth} * pFrameInfo->nHeight;
            std::memcpy(m_own.data(), pData, bytes < m_own.size() ? bytes : m_own.size());
            pData = m_own.data();
        }
        ICameraObject& c = *m_camera;
        ++c.m_nFrameCount;
        c.m_pImageData = pData;
        c.m_nWidth = pFrameInfo->nWidth;
        c.m_nHeight = pFrameInfo->nHeight;
        switch (pFrameInfo->enPixelType) {
            case MV_PIXEL_RGBA8_PACKED:
                c.m_ePixelFormat = RGB32;
                c.m_nBitsPerPixel = 32;
                break;
            case MV_PIXEL_RGB8_PACKED:
                c.m_ePixelFormat = RGB24;
                c.m_nBitsPerPixel = 24;
                break;
            case MV_PIXEL_RGB16_PACKED:
                c.m_ePixelFormat = RGB48;
                c.m_nBitsPerPixel = 48;
                break;
            default:
                c.m_ePixelFormat = GRAY8;
                c.m_nBitsPerPixel = 8;
                break;
        }
        m_host->OnImageReady(m_camera);
    }

    ICameraObject* m_camera;
    ICameraCallback* m_host;
    std::vector<unsigned char> m_own;
};

// The per-frame line in its plain form, written whatever the logging settings, followed by
// the replica's work: what the frame path cost before the line was skipped for disabled
// warnings.
class PlainLineAdapter {
public:
    PlainLineAdapter(ICameraObject* camera, ICameraCallback* host) : m_replica(camera, host, 0) {}
    static void MV_SDK_CALL ImageCallback(unsigned char* pData, MvFrameOutInfo* pFrameInfo,
                                          void* pUser) {
        if (!pUser || !pData || !pFrameInfo)
            return;
        auto* self = static_cast<PlainLineAdapter*>(pUser);
        QMessageLogger().warning()
            << "Hikvision Camera image get:"
            << QString::number(QDateTime::currentMSecsSinceEpoch(), 10) << Qt::endl;
        ReplicaAdapter<false>::ImageCallback(pData, pFrameInfo, &self->m_replica);
    }

private:
    ReplicaAdapter<false> m_replica;
};

// Called through a pointer, as the SDK calls it, so no variant gets inlined into the loop.
using Entry = MvImageCallback;
void runFrames(benchmark::State& state, Entry volatile entry, void* user, BufferPool& buffers,
               CheckingHost& host, unsigned char* published) {
    std::size_t i = 0;
    for (auto _ : state) {
        unsigned char* data = buffers.slot(i++);
        host.expected = published ? published : data;
        entry(data, buffers.info(), user);
    }
    if (host.frames != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("the host did not see every frame");
    else if (host.mismatches)
        state.SkipWithError("m_pImageData is not the pointer the host should see");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// One camera object as the module makes it, never opened: the SDK is played by the loop.
struct ModuleUnderTest {
    CameraSettings settings;
    CheckingHost host;
    CCameraHik camera{&settings, &host};
};

void runModule(benchmark::State& state) {
    ModuleUnderTest m;
    runFrames(state, &CCameraHik::ImageCallback, &m.camera, pool(k5MP), m.host, nullptr);
}

// 1. The host's message handler receives every line and drops it.
void BM_Module_DiscardingHandler(benchmark::State& state) {
    lxbench::ScopedDiscardingHandler handler;
    runModule(state);
}

// 2. The host's logging rules switch warnings of the default category off.
void BM_Module_WarningsOff(benchmark::State& state) {
    lxbench::ScopedDiscardingHandler handler;  // nothing should reach it
    lxbench::ScopedFilterRules rules("default.warning=false");
    runModule(state);
}

// The plain line under the same rules: Qt formats the line, then drops it.
void BM_PlainLine_WarningsOff(benchmark::State& state) {
    lxbench::ScopedDiscardingHandler handler;
    lxbench::ScopedFilterRules rules("default.warning=false");
    ModuleUnderTest m;  // its object and host, driven by the plain form
    PlainLineAdapter adapter(&m.camera, &m.host);
    runFrames(state, &PlainLineAdapter::ImageCallback, &adapter, pool(k5MP), m.host, nullptr);
}

// The plain line with every line reaching the discarding handler: the reference for the
// module's line, which must hand the handler the same and cost a third of it.
void BM_PlainLine_DiscardingHandler(benchmark::State& state) {
    lxbench::ScopedDiscardingHandler handler;
    ModuleUnderTest m;
    PlainLineAdapter adapter(&m.camera, &m.host);
    runFrames(state, &PlainLineAdapter::ImageCallback, &adapter, pool(k5MP), m.host, nullptr);
}

// 3. Qt's own handler formats the line and writes it to stderr, here the null device.
void BM_Module_DefaultHandlerToNull(benchmark::State& state) {
    lxbench::ScopedStderrToNull toNull;
    lxbench::ScopedDefaultHandler handler;
    runModule(state);
}

// 4. The floor: the module's work without the log line.
void BM_Floor(benchmark::State& state) {
    ModuleUnderTest m;
    ReplicaAdapter<false> adapter(&m.camera, &m.host, 0);
    runFrames(state, &ReplicaAdapter<false>::ImageCallback, &adapter, pool(k5MP), m.host, nullptr);
}

// 5. An adapter that copies each frame into its own buffer and publishes the copy.
void BM_CopyingAdapter(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    ModuleUnderTest m;
    ReplicaAdapter<true> adapter(&m.camera, &m.host, pool(size).bytes());
    runFrames(state, &ReplicaAdapter<true>::ImageCallback, &adapter, pool(size), m.host,
              adapter.own());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(pool(size).bytes()));
    state.SetLabel(kSizes[size].name);
}

// The same frames with cold caches, as when frames come milliseconds apart and other work runs
// in between: before each frame, untimed, a pass that writes more memory than the last-level
// cache holds.
void runCold(benchmark::State& state, Entry volatile entry, void* user, CheckingHost& host) {
    static std::vector<unsigned char> sweep(std::size_t{64} << 20, 1);
    BufferPool& buffers = pool(k5MP);
    std::size_t i = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < sweep.size(); k += 64) ++sweep[k];
        unsigned char* data = buffers.slot(i++);
        host.expected = data;
        const auto t0 = std::chrono::steady_clock::now();
        entry(data, buffers.info(), user);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    benchmark::DoNotOptimize(sweep.data());
    if (host.mismatches)
        state.SkipWithError("m_pImageData is not the SDK's pointer");
}

void BM_Cold_Module_DiscardingHandler(benchmark::State& state) {
    lxbench::ScopedDiscardingHandler handler;
    ModuleUnderTest m;
    runCold(state, &CCameraHik::ImageCallback, &m.camera, m.host);
}

void BM_Cold_PlainLine_DiscardingHandler(benchmark::State& state) {
    lxbench::ScopedDiscardingHandler handler;
    ModuleUnderTest m;
    PlainLineAdapter adapter(&m.camera, &m.host);
    runCold(state, &PlainLineAdapter::ImageCallback, &adapter, m.host);
}

void BM_Cold_Module_WarningsOff(benchmark::State& state) {
    lxbench::ScopedDiscardingHandler handler;
    lxbench::ScopedFilterRules rules("default.warning=false");
    ModuleUnderTest m;
    runCold(state, &CCameraHik::ImageCallback, &m.camera, m.host);
}

void BM_Cold_Floor(benchmark::State& state) {
    ModuleUnderTest m;
    ReplicaAdapter<false> adapter(&m.camera, &m.host, 0);
    runCold(state, &ReplicaAdapter<false>::ImageCallback, &adapter, m.host);
}

BENCHMARK(BM_Module_DiscardingHandler);
BENCHMARK(BM_Module_WarningsOff);
BENCHMARK(BM_PlainLine_WarningsOff);
BENCHMARK(BM_PlainLine_DiscardingHandler);
BENCHMARK(BM_Module_DefaultHandlerToNull);
BENCHMARK(BM_Floor);
BENCHMARK(BM_CopyingAdapter)->Arg(0)->Arg(k5MP);
BENCHMARK(BM_Cold_Module_DiscardingHandler)->Iterations(300)->UseManualTime();
BENCHMARK(BM_Cold_PlainLine_DiscardingHandler)->Iterations(300)->UseManualTime();
BENCHMARK(BM_Cold_Module_WarningsOff)->Iterations(300)->UseManualTime();
BENCHMARK(BM_Cold_Floor)->Iterations(300)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    lxbench::prepareQtLogging();
    benchmark::AddCustomContext("qt_version", qVersion());
    benchmark::AddCustomContext("frame_sizes", "1MP = 1024x1024 Mono8, 5MP = 2592x1944 Mono8");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
