#pragma once
// The state behind the C operations: providers, listed devices, handles, journal, scripted
// results. One instance per process, created on first use and never destroyed (stream threads
// of handles the host never destroyed may outlive static destruction).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Gate.h"
#include "MvSimControl.h"
#include "Provider.h"

namespace mvsim::capi {

// One handle. The lock guards session and grabbing; it is never held while waiting for a
// callback, so a callback may call any operation on its own handle.
struct HandleEntry {
    std::string name;
    std::shared_ptr<Device> device;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::mutex lock;
    std::shared_ptr<Session> session;  // set from MV_CC_OpenDevice on
    bool grabbing = false;
};

// One journal line under construction: "NAME(arg, arg)".
class Line {
public:
    Line(std::string& out, const std::unordered_map<const void*, std::string>& names,
         const char* op);
    Line& handle(const void* h);
    Line& text(const char* s, size_t max = SIZE_MAX);
    Line& number(uint64_t n);
    Line& real(float f);
    Line& pointer(bool nonNull);
    void finish();

private:
    void next();
    std::string& m_out;
    const std::unordered_map<const void*, std::string>& m_names;
    bool m_first = true;
};

class StandIn {
public:
    static StandIn& instance();

    // Starts an MV_CC_ call: writes its journal line (args fills in the arguments) and counts it
    // against the pending scripts. Answers the scripted result when one refuses this call.
    template <class Args>
    std::optional<int> begin(const char* op, Args&& args) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_journalOn) {
            m_journal.emplace_back();
            Line line(m_journal.back(), m_names, op);
            args(line);
            line.finish();
        }
        if (m_scripts.empty())
            return std::nullopt;
        return consumeScript(op);
    }

    std::vector<std::shared_ptr<Device>> enumerate(uint32_t mask);
    std::shared_ptr<Device> deviceFor(const MvDeviceInfo& record, bool refresh = true);
    void* addHandle(std::shared_ptr<Device> device);
    std::shared_ptr<HandleEntry> find(const void* handle);
    std::shared_ptr<HandleEntry> remove(const void* handle);
    void shutdown(HandleEntry& entry);

    void reset();
    int setDevices(const std::vector<MvSimDevice>& devices);
    void script(const char* op, uint32_t nth, int result);
    void clearScripts();
    uint32_t journalSize();
    uint32_t journalLine(uint32_t i, char* buf, uint32_t size);
    void clearJournal();
    void setJournalEnabled(bool enabled);
    void getCounters(MvSimCounters& out);
    void pulseLine0(const char* serial);
    int triggerLine(const char* serial, MvSimTriggerLine& line);
    void setPoison(bool enabled);
    std::string deviceFileError();
    bool hasLine0(const char* serial);
    int deviceState(const char* serial, MvSimDeviceState& out);
    int lastRefusal(const char* serial, MvSimRefusal& out);
    int streamStats(const void* handle, MvSimStreamStats& out);
    int deviceStreamStats(const char* serial, MvSimStreamStats& out);
    int streamIdle(const char* serial, bool& idle);
    int vanish(const char* serial, bool gone);
    int scriptStreamFault(const char* serial, uint32_t incomplete, uint32_t missingPackets,
                          uint32_t skipped);

private:
    StandIn();
    std::optional<int> consumeScript(const char* op);
    std::shared_ptr<Device> deviceBySerial(const char* serial,
                                           std::shared_ptr<HandleEntry>& openEntry);
    void configureProviders();

    struct Script {
        std::string op;
        uint32_t remaining;
        int result;
    };

    std::mutex m_enumLock;  // one enumeration (or provider change) at a time; taken before m_lock
    std::mutex m_lock;      // everything below
    std::shared_ptr<SimulatedCameras> m_sim;
    bool m_simListed = true;
    std::shared_ptr<Provider> m_genicam;
    std::optional<std::string> m_genicamSetting;
    // Every device listed since the device list was last replaced: their records stay valid.
    std::vector<std::shared_ptr<Device>> m_listed;
    std::unordered_map<const void*, std::shared_ptr<HandleEntry>> m_live;
    std::unordered_map<const void*, std::string> m_names;  // since reset, destroyed ones too
    uint32_t m_handlesSinceReset = 0;
    uint64_t m_handleValues = 0;  // never reset, so a stale handle never names a new one
    bool m_journalOn = true;
    std::vector<std::string> m_journal;
    std::vector<Script> m_scripts;
};

}  // namespace mvsim::capi
