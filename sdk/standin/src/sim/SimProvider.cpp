#include "SimProvider.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "SimConfig.h"
#include "SimSession.h"
#include "SimStream.h"

namespace mvsim::sim {

SimProvider::SimProvider() : m_world(std::make_shared<World>()) {
    reset();
}

SimProvider::~SimProvider() = default;

std::vector<std::shared_ptr<Device>> SimProvider::enumerate(uint32_t mask) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::shared_ptr<Device>> listed;
    for (const auto& device : m_devices) {
        // The cast holds because setDevices() fills m_devices with SimDevice objects and nothing
        // else.
        SimCamera& camera = static_cast<SimDevice&>(*device).camera();
        std::lock_guard<std::mutex> cameraLock(camera.lock);
        if ((device->info().nTLayerType & mask) && !camera.model.vanished)
            listed.push_back(device);
    }
    return listed;
}

// The cameras with that serial: those of the list, and those open sessions hold (which may be
// of an earlier list). Called with m_lock held; fn runs with each camera's lock held.
template <class Fn>
bool SimProvider::forCameras(const char* serial, Fn&& fn) {
    if (serial == nullptr)
        return false;
    // Both lists are gathered before any camera is locked. The shared pointers in streams keep a
    // session's camera alive if that session closes once World::lock is released; listed cameras
    // are kept by m_devices under m_lock.
    std::vector<SimCamera*> cameras;
    std::vector<std::shared_ptr<Stream>> streams;
    for (const auto& device : m_devices) {
        SimCamera& camera = static_cast<SimDevice&>(*device).camera();
        if (camera.model.serial() == serial)
            cameras.push_back(&camera);
    }
    {
        std::lock_guard<std::mutex> worldLock(m_world->lock);
        for (const auto& stream : m_world->open) {
            if (stream->serial() == serial) {
                streams.push_back(stream);
                // Compared by address, not serial: after setDevices() an open session's old camera
                // and its successor can share a serial and both need a visit, while a camera both
                // listed and open must get just one.
                if (std::find(cameras.begin(), cameras.end(), &stream->camera()) == cameras.end())
                    cameras.push_back(&stream->camera());
            }
        }
    }
    for (SimCamera* camera : cameras) {
        std::lock_guard<std::mutex> cameraLock(camera->lock);
        fn(*camera, streams);
    }
    return !cameras.empty();
}

// A camera that vanishes loses its open session for good; once back, it can be opened anew.
bool SimProvider::vanish(const char* serial, bool gone) {
    std::lock_guard<std::mutex> lock(m_lock);
    return forCameras(serial,
                      [gone](SimCamera& camera, std::vector<std::shared_ptr<Stream>>& open) {
                          camera.model.vanished = gone;
                          if (!gone)
                              return;
                          for (const auto& stream : open) {
                              // open holds the streams of all cameras with this serial, so the
                              // pass for one camera must leave another's alone.
                              if (&stream->camera() == &camera) {
                                  stream->model().lose(DeviceStatus::nowMs());
                                  stream->wake();
                              }
                          }
                      });
}

bool SimProvider::scriptStreamFault(const char* serial, uint32_t incomplete,
                                    uint32_t missingPackets, uint32_t skipped) {
    std::lock_guard<std::mutex> lock(m_lock);
    return forCameras(serial, [&](SimCamera& camera, std::vector<std::shared_ptr<Stream>>&) {
        camera.model.faults = {incomplete, missingPackets, skipped};
    });
}

// Refuses the whole list when one description is unusable, leaving the old list in place.
int SimProvider::setDevices(const std::vector<MvSimDevice>& devices) {
    for (const MvSimDevice& d : devices) {
        const std::string problem = checkDevice(d);
        if (!problem.empty()) {
            std::fprintf(stderr, "MvCameraControl stand-in: device %s refused: %s\n",
                         fieldText(d.serial, sizeof(d.serial)).c_str(), problem.c_str());
            return MVSIM_E_PARAMETER;
        }
    }
    // Cameras that name the same line share it; the others have one each. A new list has new
    // lines, numbered from 1 again; open sessions keep the line of their camera.
    std::map<std::string, std::shared_ptr<TriggerLine>> lines;
    std::vector<std::shared_ptr<Device>> made;
    made.reserve(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string name = fieldText(devices[i].triggerLine, sizeof(devices[i].triggerLine));
        std::shared_ptr<TriggerLine>& line = lines[name];
        std::shared_ptr<TriggerLine> wired =
            name.empty() ? std::make_shared<TriggerLine>()
                         : (line ? line : (line = std::make_shared<TriggerLine>(name)));
        made.push_back(std::make_shared<SimDevice>(devices[i], static_cast<uint32_t>(i), m_world,
                                                   std::move(wired)));
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices.swap(made);
    return MV_OK;
}

void SimProvider::reset() {
    m_world->triggersMissed = 0;
    std::string error;
    // setDevices() takes m_lock itself and the mutex is not recursive, so reset() locks only after
    // this call.
    setDevices(configuredDevices(error));
    std::lock_guard<std::mutex> lock(m_lock);
    m_deviceFileError = std::move(error);
}

std::string SimProvider::deviceFileError() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_deviceFileError;
}

bool SimProvider::hasCamera(const char* serial) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& device : m_devices) {
        const MvGigEInfo& g = device->info().SpecialInfo.stGigEInfo;
        // The field may be filled to its last byte with no terminator, hence the bounded length.
        const char* text = reinterpret_cast<const char*>(g.chSerialNumber);
        if (std::string(text, strnlen(text, sizeof(g.chSerialNumber))) == serial)
            return true;
    }
    return false;
}

uint64_t SimProvider::triggersMissed() const {
    return m_world->triggersMissed.load();
}

// The lines of the cameras with that serial (listed, or held by open sessions), or of every
// camera; each once. Called with m_lock and the world's lock held.
std::vector<std::shared_ptr<TriggerLine>> SimProvider::linesOf(const char* serial) {
    std::vector<std::shared_ptr<TriggerLine>> lines;
    auto add = [&](SimCamera& camera) {
        if ((serial == nullptr || camera.model.serial() == serial) &&
            std::find(lines.begin(), lines.end(), camera.line) == lines.end())
            lines.push_back(camera.line);
    };
    for (const auto& device : m_devices) add(static_cast<SimDevice&>(*device).camera());
    for (const auto& stream : m_world->open) add(stream->camera());
    return lines;
}

// One pulse on each line meant; answers how many open cameras it reached.
uint32_t SimProvider::pulseLine0(const char* serial) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::lock_guard<std::mutex> worldLock(m_world->lock);
    uint32_t taken = 0;
    for (const auto& line : linesOf(serial)) {
        taken += static_cast<uint32_t>(line->inputs());
        line->pulse();
    }
    return taken;
}

bool SimProvider::triggerLine(const char* serial, MvSimTriggerLine& out) {
    if (serial == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    std::lock_guard<std::mutex> worldLock(m_world->lock);
    const auto lines = linesOf(serial);
    if (lines.empty())
        return false;
    const TriggerLine& line = *lines.front();
    std::memset(&out, 0, sizeof(out));
    std::memcpy(out.name, line.name().data(), std::min(line.name().size(), sizeof(out.name) - 1));
    out.pulses = line.pulses();
    out.openDevices = static_cast<uint32_t>(line.inputs());
    return true;
}

}  // namespace mvsim::sim

std::unique_ptr<mvsim::SimulatedCameras> mvsim::makeSimProvider() {
    return std::make_unique<sim::SimProvider>();
}
