// Built without the GenICam provider: MVSIM_GENICAM then lists no cameras.

#include "Provider.h"

std::unique_ptr<mvsim::Provider> mvsim::makeGenICamProvider(const std::string&) {
    return nullptr;
}
