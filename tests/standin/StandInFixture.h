#pragma once
// Shared pieces of the stand-in's tests: a fresh stand-in per test, device descriptions, an
// opened handle, and a frame collector to register as the image callback.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MvSimControl.h"
#include "tests/support/Arrivals.h"
#include "tests/support/SimControl.h"

namespace standin {

using lxtest::counters;
using lxtest::frameStamp;
using lxtest::journal;

// A small camera (64 x 8 Mono8 unless told otherwise) for the stand-in's own tests.
inline MvSimDevice device(const std::string& model, const std::string& serial,
                          uint32_t transport = MVSIM_TRANSPORT_GIGE, uint32_t width = 64,
                          uint32_t height = 8, uint32_t pixelType = MV_PIXEL_MONO8,
                          double frameRate = 0) {
    return lxtest::simDevice(model, serial, transport, width, height, pixelType, frameRate);
}
std::string modelOf(const MvDeviceInfo* record);
std::string serialOf(const MvDeviceInfo* record);

// A fresh folder of the test's own beneath the temporary folder ($TMPDIR, else /tmp), removed
// with what it holds when the scope ends; nothing depends on what else lies there.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The path of name inside the folder.
    std::string path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// What a callback saw of one frame.
struct Frame {
    uint32_t number, width, height, pixelType, length, stamp;
    int64_t hostTime;
    uint64_t deviceTime;  // nDevTimeStampHigh/Low: nanoseconds of the camera's clock
    const unsigned char* data;
    std::vector<unsigned char> copy;  // only when keepCopies
};

// Registered as the image callback with itself as user pointer.
class Collector {
public:
    static void callback(unsigned char* data, MvFrameOutInfo* info, void* user);

    bool waitFor(size_t n, std::chrono::milliseconds timeout = lxtest::kPatience) {
        return m_frames.waitFor(n, timeout);
    }
    size_t count() const { return m_frames.count(); }
    std::vector<Frame> frames() const { return m_frames.all(); }

    bool keepCopies = false;
    // Runs inside the callback after the frame was recorded.
    std::function<void(const Frame&)> inside;

private:
    lxtest::Arrivals<Frame> m_frames;
};

// Aborts the test program when a scope takes far longer than any healthy run would, so a
// deadlock fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(60));
    ~Watchdog();

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the devices with the given ones, enumerates, creates and opens the first; the
    // journal is cleared afterwards.
    void* openFirst(const std::vector<MvSimDevice>& devices);
    void* openFirst() { return openFirst({device("ModelA", "SN1")}); }
    // Registers collector and starts grabbing.
    void grab(void* handle, Collector& collector);
    MvDeviceInfoList list(unsigned int mask = MV_GIGE_DEVICE | MV_USB_DEVICE);
    // A collector that outlives every handle of the test (the stand-in is reset first).
    Collector& collector();

private:
    std::vector<std::unique_ptr<Collector>> m_collectors;
};

}  // namespace standin
