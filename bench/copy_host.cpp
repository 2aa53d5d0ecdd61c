// copy_host MODULE KEY FRAMES [QUEUE]: the C++ counterpart of the Python package's frames loop.
// It loads the module as a host does, opens KEY in free run with the Python package's callback
// (lxcam::FrameQueue: each frame copied inside OnImageReady into a bounded queue), takes FRAMES
// frames on its own thread, and prints one JSON object: frames taken, the seconds and the
// process's CPU seconds from the first frame to the last, and the queue's counts. Its log lines
// go where the Python package sends them by default (lxcam::installMessageLog: hidden, so the
// module skips its per-frame line), so that both hosts do the same work per frame.

#include <ctime>

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "contract/CameraSettings.h"
#include "contract/ICameraObject.h"
#include "host/CameraModule.h"
#include "host/FrameQueue.h"
#include "host/HostCamera.h"
#include "host/MessageLog.h"

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int fail(const char* what) {
    std::fprintf(stderr, "copy_host: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return fail("usage: copy_host MODULE KEY FRAMES [QUEUE]");
    const long frames = std::strtol(argv[3], nullptr, 10);
    const long queueSize = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 8;
    QString error;
    if (!lxcam::installMessageLog(false, QString(), &error))
        return fail(error.toLocal8Bit().constData());
    const std::unique_ptr<lxcam::CameraModule> module =
        lxcam::CameraModule::load(QString::fromLocal8Bit(argv[1]), &error);
    if (!module)
        return fail(error.toLocal8Bit().constData());
    CameraSettings settings;
    settings.eCameraType = CameraTypeHik;
    settings.strCameraKey = QString::fromLocal8Bit(argv[2]);
    lxcam::FrameQueue queue(static_cast<std::size_t>(queueSize));
    lxcam::HostCamera camera(*module, &settings, &queue);
    if (!camera.get() || !camera.open() || !camera.start(lxcam::TriggerMode::FreeRun))
        return fail("the camera did not open and start");
    // The clocks start at the first frame, as the Python loop's do.
    lxcam::FrameQueue::Frame frame = queue.pop(std::chrono::seconds(30));
    if (!frame)
        return fail("no first frame");
    const auto began = std::chrono::steady_clock::now();
    const double cpuBegan = processCpuSeconds();
    long taken = 0;
    std::uint64_t checksum = 0;
    while (taken < frames) {
        frame = queue.pop(std::chrono::seconds(30));
        if (!frame)
            return fail("a frame did not come");
        checksum += frame->bytes[0];  // the frame is looked at, as a consumer would
        ++taken;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double cpu = processCpuSeconds() - cpuBegan;
    camera.stop();
    const lxcam::FrameQueue::Counts counts = queue.counts();
    std::printf(
        "{\"frames\": %ld, \"seconds\": %.6f, \"cpuSeconds\": %.6f, \"received\": %lld, "
        "\"dropped\": %lld, \"checksum\": %llu}\n",
        taken, seconds, cpu, static_cast<long long>(counts.received),
        static_cast<long long>(counts.dropped), static_cast<unsigned long long>(checksum));
    return 0;
}
