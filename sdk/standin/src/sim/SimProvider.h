#pragma once
// The simulated cameras behind the provider interface: the device list (from the environment
// or MvSim_SetDevices) and the hooks the control interface forwards to.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MvSimControl.h"
#include "Provider.h"

namespace mvsim::sim {

struct World;
struct SimCamera;
class TriggerLine;
class Stream;

class SimProvider : public SimulatedCameras {
public:
    SimProvider();  // starts with configuredDevices()
    ~SimProvider() override;

    std::vector<std::shared_ptr<Device>> enumerate(uint32_t mask) override;

    int setDevices(const std::vector<MvSimDevice>& devices) override;
    void reset() override;
    uint32_t pulseLine0(const char* serial) override;
    bool triggerLine(const char* serial, MvSimTriggerLine& line) override;
    std::string deviceFileError() override;
    bool hasCamera(const char* serial) override;
    uint64_t triggersMissed() const override;
    bool vanish(const char* serial, bool gone) override;
    bool scriptStreamFault(const char* serial, uint32_t incomplete, uint32_t missingPackets,
                           uint32_t skipped) override;

private:
    template <class Fn>
    bool forCameras(const char* serial, Fn&& fn);
    std::vector<std::shared_ptr<TriggerLine>> linesOf(const char* serial);

    std::shared_ptr<World> m_world;
    std::mutex m_lock;
    std::vector<std::shared_ptr<Device>> m_devices;
    std::string m_deviceFileError;  // of the last reset
};

}  // namespace mvsim::sim
