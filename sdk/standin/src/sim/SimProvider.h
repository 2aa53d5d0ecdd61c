#pragma once
// The simulated cameras: a camera model (identity, features, triggers, frame generator) behind
// the provider interface, with the hooks the control interface forwards to.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MvSimControl.h"
#include "Provider.h"

namespace mvsim::sim {

struct World;
struct Camera;
class Stream;

class SimProvider : public Provider {
public:
    SimProvider();  // starts with configuredDevices()
    ~SimProvider() override;

    std::vector<std::shared_ptr<Device>> enumerate(uint32_t mask) override;

    int setDevices(const std::vector<MvSimDevice>& devices);
    void reset();
    uint32_t pulseLine0(const char* serial);
    void setPoison(bool enabled);
    std::string deviceFileError();
    bool hasCamera(const char* serial);
    uint64_t triggersMissed() const;
    bool vanish(const char* serial, bool gone);
    bool scriptStreamFault(const char* serial, uint32_t incomplete, uint32_t missingPackets,
                           uint32_t skipped);

private:
    template <class Fn>
    bool forCameras(const char* serial, Fn&& fn);

    std::shared_ptr<World> m_world;
    std::mutex m_lock;
    std::vector<std::shared_ptr<Device>> m_devices;
    std::string m_deviceFileError;  // of the last reset
};

}  // namespace mvsim::sim
