#pragma once
// Sessions on cameras reached through Aravis. No Aravis type leaves this folder.

#include <cstdint>
#include <memory>
#include <string>

#include "Provider.h"

namespace mvsim::genicam {

// Each tells a refusal to status with its reason.
int openGigESession(uint32_t address, std::unique_ptr<Session>& session, DeviceStatus& status);
int openListedSession(const std::string& deviceId, std::unique_ptr<Session>& session,
                      DeviceStatus& status);

}  // namespace mvsim::genicam
