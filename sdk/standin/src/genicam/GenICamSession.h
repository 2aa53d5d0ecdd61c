#pragma once
// Sessions on cameras reached through Aravis. No Aravis type leaves this folder.

#include <cstdint>
#include <memory>
#include <string>

#include "Provider.h"

namespace mvsim::genicam {

int openGigESession(uint32_t address, std::unique_ptr<Session>& session);
int openListedSession(const std::string& deviceId, std::unique_ptr<Session>& session);

}  // namespace mvsim::genicam
