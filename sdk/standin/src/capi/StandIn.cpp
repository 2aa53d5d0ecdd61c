#include "StandIn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Counters.h"

namespace mvsim::capi {

namespace {

constexpr uintptr_t kHandleBase = 0x4D560000u;

// The length is bounded by the field's size, so a field filled to its last byte, without a
// terminator, is still read correctly.
std::string fieldText(const unsigned char* field, size_t room) {
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, room));
}

// A record names a listed device when transport, model and serial agree.
bool sameDevice(const MvDeviceInfo& a, const MvDeviceInfo& b) {
    const MvGigEInfo& ga = a.SpecialInfo.stGigEInfo;
    const MvGigEInfo& gb = b.SpecialInfo.stGigEInfo;
    return a.nTLayerType == b.nTLayerType &&
           fieldText(ga.chModelName, sizeof(ga.chModelName)) ==
               fieldText(gb.chModelName, sizeof(gb.chModelName)) &&
           fieldText(ga.chSerialNumber, sizeof(ga.chSerialNumber)) ==
               fieldText(gb.chSerialNumber, sizeof(gb.chSerialNumber));
}

// Keeps unset (no value) apart from set but empty (an empty string). The text is copied because a
// later change of the environment may overwrite what getenv points to.
std::optional<std::string> envText(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

}  // namespace

// Allocated once and never deleted, so threads still running during static destruction can go on
// counting.
Counters& counters() {
    static Counters* const c = new Counters;
    return *c;
}

// ---- StandIn -------------------------------------------------------------------------------

StandIn& StandIn::instance() {
    static StandIn* const s = new StandIn;
    return *s;
}

// m_sim is set here and not replaced afterwards, which is why other methods use it without m_lock.
// The lock is taken because configureProviders expects its caller to hold it.
StandIn::StandIn() : m_sim(makeSimProvider()) {
    std::lock_guard<std::mutex> enumLock(m_enumLock);
    configureProviders();
}

// MVSIM_SIM=0 hides the simulated cameras; MVSIM_GENICAM, when set and not empty, adds the
// GenICam ones. Called with m_enumLock held. The GenICam provider is made anew only when its
// setting changed, since bringing it up may take a while.
void StandIn::configureProviders() {
    const auto sim = envText("MVSIM_SIM");
    auto genicam = envText("MVSIM_GENICAM");
    if (genicam && genicam->empty())
        genicam.reset();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only the exact text "0" hides the cameras; unset, empty or "00" leaves them listed. This
        // is set before the early return below, so it takes effect even when the GenICam setting
        // is unchanged.
        m_simListed = !(sim && *sim == "0");
        if (genicam == m_genicamSetting)
            return;
    }
    // The provider is made with m_lock released, so journal and handle calls go on during a slow
    // start. Enumerations wait, since the caller holds m_enumLock.
    std::shared_ptr<Provider> provider;
    if (genicam) {
        try {
            // An exception and a null result end the same way: a message on stderr and no GenICam
            // provider, while the simulated cameras stay usable.
            provider = makeGenICamProvider(*genicam);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "MvCameraControl stand-in: MVSIM_GENICAM=%s: %s\n",
                         genicam->c_str(), e.what());
        }
        if (!provider) {
            std::fprintf(stderr,
                         "MvCameraControl stand-in: MVSIM_GENICAM=%s: no GenICam cameras "
                         "(built without them, or the setting was refused)\n",
                         genicam->c_str());
        }
    }
    std::shared_ptr<Provider> old;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The setting is stored even when no provider came of it, so the same failing value is not
        // tried again at the next reset, only a different one.
        m_genicamSetting = genicam;
        old = std::move(m_genicam);
        m_genicam = std::move(provider);
    }
}  // the old provider goes here, outside the lock

// Called from begin with m_lock held. A call counts against every pending script of its operation,
// not just the first. With scripts nth 1 and nth 2 for one operation, the first call fires the
// first script and lowers the second to 1, so the next call fires that one.
std::optional<int> StandIn::consumeScript(const char* op) {
    std::optional<int> fired;
    for (auto it = m_scripts.begin(); it != m_scripts.end();) {
        if (it->op == op && --it->remaining == 0) {
            // When several scripts run out on the same call, the one added first gives the result;
            // the others are erased too, without effect.
            if (!fired)
                fired = it->result;
            it = m_scripts.erase(it);
        } else {
            ++it;
        }
    }
    return fired;
}

// The devices of the transports in mask, simulated first, at most MV_MAX_DEVICE_NUM. Each device
// is kept in m_listed, so the records handed out stay valid until the list is replaced.
std::vector<std::shared_ptr<Device>> StandIn::enumerate(uint32_t mask) {
    // Held to the end, so setDevices cannot replace the cameras between asking the providers and
    // adding to m_listed, which would put old devices back on the new list.
    std::lock_guard<std::mutex> enumLock(m_enumLock);
    std::vector<std::shared_ptr<Provider>> providers;
    {
        // The providers are copied out as shared pointers, so they stay alive while they are asked
        // without m_lock.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_simListed)
            providers.push_back(m_sim);
        if (m_genicam)
            providers.push_back(m_genicam);
    }
    std::vector<std::shared_ptr<Device>> found;
    for (const auto& provider : providers) {
        for (auto& device : provider->enumerate(mask)) {
            // The mask is checked again here, so a provider that answers with other transports or
            // null entries does no harm to the result.
            if (device && (device->info().nTLayerType & mask) != 0)
                found.push_back(device);
        }
    }
    if (found.size() > MV_MAX_DEVICE_NUM)
        found.resize(MV_MAX_DEVICE_NUM);

    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& device : found) {
        std::shared_ptr<Device> kept;
        for (const auto& listed : m_listed) {
            // A provider may answer with a new object for a camera already listed. When the whole
            // record is equal, the listed object takes its place, so callers get the same record
            // address as before and m_listed does not grow. A record that differs in any byte is
            // listed as a further device.
            if (listed == device ||
                std::memcmp(&listed->info(), &device->info(), sizeof(MvDeviceInfo)) == 0) {
                kept = listed;
                break;
            }
        }
        if (kept) {
            device = kept;
        } else {
            m_listed.push_back(device);
        }
    }
    return found;
}

// The device a record names: one of the listed records itself, or a record equal to a listed
// one; devices not listed yet are looked for once more in a fresh enumeration.
std::shared_ptr<Device> StandIn::deviceFor(const MvDeviceInfo& record, bool refresh) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Identity is tried over the whole list before equality. Two listed devices can agree in
        // transport, model and serial, and a record handed out by enumerate must lead to its own
        // device.
        for (const auto& listed : m_listed) {
            if (&listed->info() == &record)
                return listed;
        }
        for (const auto& listed : m_listed) {
            if (sameDevice(listed->info(), record))
                return listed;
        }
    }
    if (!refresh)
        return nullptr;
    // m_lock has been released by now, as enumerate takes m_enumLock and then m_lock itself. The
    // second lookup passes false, so the recursion ends after one refresh.
    enumerate(MV_GIGE_DEVICE | MV_USB_DEVICE);
    return deviceFor(record, false);
}

void* StandIn::addHandle(std::shared_ptr<Device> device) {
    auto entry = std::make_shared<HandleEntry>();
    entry->device = std::move(device);
    std::lock_guard<std::mutex> lock(m_lock);
    // Values start at 0x4D560010 and go up by 16, so the second handle is 0x4D560020. The name
    // counts separately and starts again at reset: a later handle can be h1 again, but under a
    // value not used before.
    void* handle = reinterpret_cast<void*>(kHandleBase + (++m_handleValues) * 16);
    entry->name = "h" + std::to_string(++m_handlesSinceReset);
    m_names[handle] = entry->name;
    m_live[handle] = std::move(entry);
    return handle;
}

// The caller shares ownership, so the entry stays valid for it even if another thread removes the
// handle meanwhile. Unknown, destroyed and null handles give null.
std::shared_ptr<HandleEntry> StandIn::find(const void* handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_live.find(handle);
    return it == m_live.end() ? nullptr : it->second;
}

// Of two threads destroying the same handle only one gets the entry, so only one goes on to shut
// it down. The name stays in m_names for later journal lines.
std::shared_ptr<HandleEntry> StandIn::remove(const void* handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_live.find(handle);
    if (it == m_live.end())
        return nullptr;
    auto entry = std::move(it->second);
    m_live.erase(it);
    return entry;
}

// What destroying a handle does to it: stop grabbing, wait out callbacks running on other
// threads, release the device. Takes no lock while waiting.
void StandIn::shutdown(HandleEntry& entry) {
    std::shared_ptr<Session> session;
    bool wasGrabbing;
    {
        std::lock_guard<std::mutex> lock(entry.lock);
        // Taking the session out under the lock means that later calls on this handle find none,
        // and closing the gate in the same step leaves no moment with a session gone but the gate
        // still open.
        session = std::move(entry.session);
        wasGrabbing = entry.grabbing;
        entry.grabbing = false;
        entry.gate->close();
    }
    // The lock has to be free here: a callback being waited for may itself call an operation that
    // needs it, and the two would block each other.
    entry.gate->drain();
    if (!session)
        return;
    if (wasGrabbing)
        session->stopStream();
    // The session's own count goes away with it, so it is moved to the total of closed sessions,
    // which getCounters adds to that of the open ones.
    counters().incompleteOfClosedSessions += session->incompleteFrames();
    MvSimStreamStats stats{};
    session->streamStats(stats);
    const int64_t lostAt = session->lostAtMs();
    // Leaves the outcome with the device, where deviceState and deviceStreamStats look once no
    // session is open. The delivered count is passed only for a lost camera; lostAt 0 means it was
    // not lost.
    entry.device->status().ended(lostAt, lostAt != 0 ? entry.gate->delivered() : 0, stats);
    session.reset();  // releases the camera (unless a concurrent call still holds the session)
}

void StandIn::reset() {
    std::vector<std::shared_ptr<HandleEntry>> live;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The entries leave the table first and are shut down without m_lock, since shutdown waits
        // for callbacks that may need it.
        for (auto& item : m_live) live.push_back(std::move(item.second));
        m_live.clear();
    }
    for (const auto& entry : live) shutdown(*entry);
    live.clear();
    {
        std::lock_guard<std::mutex> enumLock(m_enumLock);
        // Reads the environment again, so changed settings take effect at a reset. It takes m_lock
        // itself, so that lock may only be taken further down.
        configureProviders();
        m_sim->reset();
        Gate::setPoison(false);
        std::lock_guard<std::mutex> lock(m_lock);
        m_listed.clear();
        m_names.clear();
        m_handlesSinceReset = 0;
        m_journalOn = true;
        m_journal.clear();
        m_scripts.clear();
    }
    // Cleared last, because the shutdowns above still add the incomplete frames of their sessions.
    Counters& c = counters();
    c.frames.resetFrames();
    c.triggersReceived = 0;
    c.incompleteOfClosedSessions = 0;
}

int StandIn::setDevices(const std::vector<MvSimDevice>& devices) {
    std::lock_guard<std::mutex> enumLock(m_enumLock);
    const int result = m_sim->setDevices(devices);
    // The listed records are dropped only when the new list was accepted; after a refusal those
    // handed out earlier stay valid.
    if (result == MV_OK) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_listed.clear();
    }
    return result;
}

void StandIn::script(const char* op, uint32_t nth, int result) {
    if (op == nullptr || nth == 0)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.push_back({op, nth, result});
}

void StandIn::clearScripts() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.clear();
}

uint32_t StandIn::journalSize() {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<uint32_t>(m_journal.size());
}

uint32_t StandIn::journalLine(uint32_t i, char* buf, uint32_t size) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string empty;
    const std::string& line = i < m_journal.size() ? m_journal[i] : empty;
    if (buf != nullptr && size > 0) {
        // Leaves room for the terminator: a line of 10 characters with size 4 copies 3, and 10 is
        // still returned.
        const size_t n = std::min<size_t>(line.size(), size - 1);
        std::memcpy(buf, line.data(), n);
        buf[n] = '\0';
    }
    return static_cast<uint32_t>(line.size());
}

void StandIn::clearJournal() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_journal.clear();
}

void StandIn::setJournalEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_journalOn = enabled;
}

void StandIn::getCounters(MvSimCounters& out) {
    std::vector<std::shared_ptr<HandleEntry>> live;
    {
        // Only the entries are copied under m_lock; their own locks are taken after it is
        // released, so the two are not held together.
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& item : m_live) live.push_back(item.second);
    }
    uint64_t incomplete = 0;
    for (const auto& entry : live) {
        std::lock_guard<std::mutex> lock(entry->lock);
        if (entry->session)
            incomplete += entry->session->incompleteFrames();
    }
    const Counters& c = counters();
    out.framesDelivered = c.frames.framesDelivered();
    // Closed and open sessions together: 3 from closed ones plus 2 and 1 from two open handles
    // gives 6.
    out.framesIncomplete = c.incompleteOfClosedSessions.load() + incomplete;
    out.triggersReceived = c.triggersReceived.load();
    // Counts live handles whether or not they have a session.
    out.openHandles = static_cast<uint32_t>(live.size());
    out.callbacksRunning = c.frames.callbacksRunning();
    out.framesDropped = c.frames.framesDropped();
    out.triggersMissed = m_sim->triggersMissed();
}

std::string StandIn::deviceFileError() {
    return m_sim->deviceFileError();
}

bool StandIn::hasLine0(const char* serial) {
    return m_sim->hasCamera(serial);
}

void StandIn::pulseLine0(const char* serial) {
    // Adds what the provider answers, so a pulse it reports as 0 leaves the counter as it was.
    counters().triggersReceived += m_sim->pulseLine0(serial);
}

int StandIn::triggerLine(const char* serial, MvSimTriggerLine& line) {
    return m_sim->triggerLine(serial, line) ? MV_OK : MVSIM_E_PARAMETER;
}

// The gates write the poison (so it is in place before a stop returns) and tell the provider,
// which fills a poisoned buffer afresh before it next uses it.
void StandIn::setPoison(bool enabled) {
    Gate::setPoison(enabled);
}

// The device with that serial number: the one an open handle holds (openEntry is then that
// handle), else a listed one.
std::shared_ptr<Device> StandIn::deviceBySerial(const char* serial,
                                                std::shared_ptr<HandleEntry>& openEntry) {
    openEntry.reset();
    if (serial == nullptr)
        return nullptr;
    auto matches = [serial](const Device& device) {
        const MvGigEInfo& g = device.info().SpecialInfo.stGigEInfo;
        return fieldText(g.chSerialNumber, sizeof(g.chSerialNumber)) == serial;
    };
    std::vector<std::shared_ptr<HandleEntry>> live;
    std::shared_ptr<Device> listed;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& item : m_live) {
            if (matches(*item.second->device))
                live.push_back(item.second);
        }
        for (const auto& device : m_listed) {
            if (!listed && matches(*device))
                listed = device;
        }
    }
    // A camera can have several handles, so each is checked for a session under its own lock. The
    // first with one wins.
    for (const auto& entry : live) {
        std::lock_guard<std::mutex> lock(entry->lock);
        if (entry->session) {
            openEntry = entry;
            return entry->device;
        }
    }
    // Without an open session, a device held by a handle still goes before a listed one, and
    // openEntry stays empty.
    if (!live.empty())
        return live.front()->device;
    return listed;
}

int StandIn::deviceState(const char* serial, MvSimDeviceState& out) {
    std::shared_ptr<HandleEntry> entry;
    const auto device = deviceBySerial(serial, entry);
    if (!device)
        return MVSIM_E_PARAMETER;
    out = MvSimDeviceState{};
    if (entry) {
        std::lock_guard<std::mutex> lock(entry->lock);
        // Asked again, because the handle may have been closed since deviceBySerial looked. In
        // that case open stays 0 and the values come from the device's status below.
        if (entry->session) {
            out.open = 1;
            out.lostAtMs = entry->session->lostAtMs();
            if (out.lostAtMs != 0)
                out.framesBeforeLoss = entry->gate->delivered();
        }
    }
    if (!out.open) {
        MvSimStreamStats unused{};
        device->status().lastSession(out.lostAtMs, out.framesBeforeLoss, unused);
    }
    // The loss time doubles as the flag: 0 means not lost, for the open session as well as for the
    // last one.
    out.lost = out.lostAtMs != 0 ? 1 : 0;
    return MV_OK;
}

int StandIn::lastRefusal(const char* serial, MvSimRefusal& out) {
    std::shared_ptr<HandleEntry> entry;
    const auto device = deviceBySerial(serial, entry);
    if (!device)
        return MVSIM_E_PARAMETER;
    out = device->status().lastRefusal();
    return MV_OK;
}

int StandIn::streamStats(const void* handle, MvSimStreamStats& out) {
    const auto entry = find(handle);
    if (!entry)
        return MVSIM_E_HANDLE;
    std::lock_guard<std::mutex> lock(entry->lock);
    if (!entry->session)
        return MVSIM_E_STATE;
    entry->session->streamStats(out);
    return MV_OK;
}

int StandIn::deviceStreamStats(const char* serial, MvSimStreamStats& out) {
    std::shared_ptr<HandleEntry> entry;
    const auto device = deviceBySerial(serial, entry);
    if (!device)
        return MVSIM_E_PARAMETER;
    if (entry) {
        // As in deviceState, a session closed since the lookup is no error: the code falls through
        // to the figures of the last session.
        std::lock_guard<std::mutex> lock(entry->lock);
        if (entry->session) {
            entry->session->streamStats(out);
            return MV_OK;
        }
    }
    int64_t lostAt = 0;
    uint64_t frames = 0;
    device->status().lastSession(lostAt, frames, out);
    return MV_OK;
}

// The open session of the device (or every live handle, for a null serial) has nothing more to
// come and runs no callback. With a null serial no callback may run at all: a handle destroyed
// inside its own callback has left the list while that callback still runs.
int StandIn::streamIdle(const char* serial, bool& idle) {
    std::vector<std::shared_ptr<HandleEntry>> entries;
    if (serial != nullptr) {
        std::shared_ptr<HandleEntry> entry;
        if (!deviceBySerial(serial, entry))
            return MVSIM_E_PARAMETER;
        if (entry)
            entries.push_back(std::move(entry));
    } else {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& item : m_live) entries.push_back(item.second);
    }
    idle = serial != nullptr || counters().frames.callbacksRunning() == 0;
    for (const auto& entry : entries) {
        std::lock_guard<std::mutex> lock(entry->lock);
        if (entry->gate->busy() || (entry->session && !entry->session->idle()))
            idle = false;
    }
    return MV_OK;
}

int StandIn::vanish(const char* serial, bool gone) {
    return m_sim->vanish(serial, gone) ? MV_OK : MVSIM_E_PARAMETER;
}

int StandIn::scriptStreamFault(const char* serial, uint32_t incomplete, uint32_t missingPackets,
                               uint32_t skipped) {
    return m_sim->scriptStreamFault(serial, incomplete, missingPackets, skipped)
               ? MV_OK
               : MVSIM_E_PARAMETER;
}

}  // namespace mvsim::capi
