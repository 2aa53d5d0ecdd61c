#pragma once
// The session side of a simulated camera: the Device that opens it (one holder in this process,
// and across processes through its lock file) and the Session that forwards the C layer's
// operations to its model and stream.

#include <memory>

#include "Provider.h"
#include "SimStream.h"

namespace mvsim::sim {

class ProcessLock;

class SimDevice : public Device {
public:
    SimDevice(const MvSimDevice& description, uint32_t index, std::shared_ptr<World> world,
              std::shared_ptr<TriggerLine> line)
        : m_camera(std::make_shared<SimCamera>(description, index, std::move(line))),
          m_world(std::move(world)) {}

    const MvDeviceInfo& info() const override { return m_camera->model.info; }
    SimCamera& camera() { return *m_camera; }

    int open(std::unique_ptr<Session>& session) override;

private:
    int hold();
    void release();
    bool takeProcessLock(std::unique_ptr<ProcessLock>& processLock);

    const std::shared_ptr<SimCamera> m_camera;
    const std::shared_ptr<World> m_world;
};

}  // namespace mvsim::sim
