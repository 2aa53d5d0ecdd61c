// The control interface: thin forwarding to the C layer's state and the simulated cameras.

#include "MvSimControl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "StandIn.h"

using mvsim::capi::StandIn;

extern "C" {

// Live handles are shut down as well, so a handle value obtained before this call is no longer
// found after it.
MVSIM_API void MvSim_Reset(void) {
    StandIn::instance().reset();
}

MVSIM_API int MvSim_SetDevices(const MvSimDevice* devices, uint32_t n) {
    // Null is refused only together with a count. With n 0 it passes, since a null pointer plus 0
    // is a valid empty range, and the provider is given an empty list.
    if (devices == nullptr && n != 0)
        return MVSIM_E_PARAMETER;
    const std::vector<MvSimDevice> list(devices, devices + n);
    return StandIn::instance().setDevices(list);
}

// nth 0 and a null operation name are ignored.
MVSIM_API void MvSim_ScriptResult(const char* operation, uint32_t nth, int result) {
    // The count runs over calls of the named operation made from now on: nth 2 lets the next one
    // through and answers result on the second, after which the script is gone.
    StandIn::instance().script(operation, nth, result);
}

MVSIM_API void MvSim_ClearScripts(void) {
    StandIn::instance().clearScripts();
}

MVSIM_API uint32_t MvSim_JournalSize(void) {
    return StandIn::instance().journalSize();
}

// A line past the end reads as empty (length 0).
MVSIM_API uint32_t MvSim_JournalLine(uint32_t i, char* buf, uint32_t size) {
    // The return value is the full length of the line, so a null buf or a size of 0 asks for the
    // length alone.
    return StandIn::instance().journalLine(i, buf, size);
}

MVSIM_API void MvSim_ClearJournal(void) {
    StandIn::instance().clearJournal();
}

MVSIM_API void MvSim_SetJournalEnabled(int enabled) {
    StandIn::instance().setJournalEnabled(enabled != 0);
}

MVSIM_API void MvSim_GetCounters(MvSimCounters* counters) {
    // There is no result code to refuse with, so a null pointer leaves the call without effect.
    if (counters != nullptr)
        StandIn::instance().getCounters(*counters);
}

MVSIM_API void MvSim_PulseLine0(const char* serial) {
    StandIn::instance().pulseLine0(serial);
}

// MVSIM_E_PARAMETER for a null pointer or a serial that names no simulated camera.
MVSIM_API int MvSim_GetTriggerLine(const char* serial, MvSimTriggerLine* line) {
    if (line == nullptr)
        return MVSIM_E_PARAMETER;
    return StandIn::instance().triggerLine(serial, *line);
}

MVSIM_API void MvSim_SetPoison(int enabled) {
    StandIn::instance().setPoison(enabled != 0);
}

// Works like MvSim_JournalLine: the text is cut to fit and the return value is the uncut length.
MVSIM_API uint32_t MvSim_DeviceFileError(char* buf, uint32_t size) {
    const std::string error = StandIn::instance().deviceFileError();
    if (buf != nullptr && size > 0) {
        // One byte is kept for the terminator. An error of 20 characters with size 8 copies 7,
        // writes the terminator at index 7 and returns 20, which tells the caller that text was
        // lost.
        const size_t n = std::min<size_t>(error.size(), size - 1);
        std::memcpy(buf, error.data(), n);
        buf[n] = '\0';
    }
    return static_cast<uint32_t>(error.size());
}

// A null serial names no camera.
MVSIM_API int MvSim_HasLine0(const char* serial) {
    // The null test must come first, because StandIn::hasLine0 passes the pointer on unchecked.
    return serial != nullptr && StandIn::instance().hasLine0(serial) ? 1 : 0;
}

// Each answers MVSIM_E_PARAMETER for a null pointer or a serial that names no device.
MVSIM_API int MvSim_GetDeviceState(const char* serial, MvSimDeviceState* state) {
    if (state == nullptr)
        return MVSIM_E_PARAMETER;
    // A null serial needs no test here: the lookup by serial inside StandIn finds no device for
    // it.
    return StandIn::instance().deviceState(serial, *state);
}

MVSIM_API int MvSim_GetLastRefusal(const char* serial, MvSimRefusal* refusal) {
    if (refusal == nullptr)
        return MVSIM_E_PARAMETER;
    return StandIn::instance().lastRefusal(serial, *refusal);
}

MVSIM_API int MvSim_GetStreamStats(void* handle, MvSimStreamStats* stats) {
    if (stats == nullptr)
        return MVSIM_E_PARAMETER;
    // This query goes by handle and not by serial, so it has two further answers: MVSIM_E_HANDLE
    // for a handle that is not live, and MVSIM_E_STATE for one without a session.
    return StandIn::instance().streamStats(handle, *stats);
}

MVSIM_API int MvSim_GetDeviceStreamStats(const char* serial, MvSimStreamStats* stats) {
    if (stats == nullptr)
        return MVSIM_E_PARAMETER;
    return StandIn::instance().deviceStreamStats(serial, *stats);
}

// A null serial asks about every open device.
MVSIM_API int MvSim_GetStreamIdle(const char* serial, uint32_t* idle) {
    if (idle == nullptr)
        return MVSIM_E_PARAMETER;
    bool answer = false;
    const int result = StandIn::instance().streamIdle(serial, answer);
    if (result == MV_OK)
        *idle = answer ? 1 : 0;
    return result;
}

MVSIM_API int MvSim_VanishDevice(const char* serial) {
    // Vanishing and returning share one call; the flag says whether the camera is gone.
    return StandIn::instance().vanish(serial, true);
}

MVSIM_API int MvSim_ReturnDevice(const char* serial) {
    return StandIn::instance().vanish(serial, false);
}

MVSIM_API int MvSim_ScriptStreamFault(const char* serial, uint32_t incomplete,
                                      uint32_t missingPackets, uint32_t skipped) {
    return StandIn::instance().scriptStreamFault(serial, incomplete, missingPackets, skipped);
}

}  // extern "C"
