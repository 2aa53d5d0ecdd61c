#include "GenICamSession.h"

#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "AravisHelpers.h"
#include "GenICamControl.h"
#include "GenICamMapping.h"
#include "GenICamStream.h"
#include "Gvcp.h"
#include "Liveness.h"

namespace mvsim::genicam {

namespace {

// An open camera: its calls go through the control thread (GenICamControl.h), its frames come
// from its stream (GenICamStream.h), and its loss is told by the watchdog (GigE Vision) and by
// Aravis' control-lost signal.
class GenICamSession final : public Session {
public:
    // address: of a GigE Vision camera, which the watchdog then asks; 0 for other cameras,
    // whose loss only Aravis' control-lost signal tells.
    GenICamSession(Ref<ArvCamera> camera, uint32_t address)
        : m_camera(std::move(camera)), m_address(address) {
        watchControlLost(arv_camera_get_device(m_camera.get()), m_loss);
        if (m_address != 0)
            m_watchdog = std::make_unique<Watch>(m_address, m_loss);
    }

    // A lost camera is let go of on a thread nobody waits for: leaving its control, and the end
    // of a call still waiting on it, would wait out Aravis' retries. The control thread ends
    // before the camera is released, as its jobs use the camera.
    ~GenICamSession() override {
        stopStream();
        m_watchdog.reset();
        forgetControlLost(arv_camera_get_device(m_camera.get()));
        if (!lost()) {
            m_control.takeWorker().reset();
            m_camera.reset();  // gives the camera's control back
            return;
        }
        releaseUnwaited([control = m_control.takeWorker(), camera = std::move(m_camera)]() mutable {
            control.reset();
            camera.reset();
        });
    }
    GenICamSession(const GenICamSession&) = delete;
    GenICamSession& operator=(const GenICamSession&) = delete;

    int width(uint32_t& value) override { return integer("Width", value); }
    int height(uint32_t& value) override { return integer("Height", value); }
    int pixelType(uint32_t& value) override { return m_control.call(value, readPixelType); }

    int setEnum(const std::string& feature, uint32_t value) override {
        const char* entry = nullptr;
        if (const int result = enumEntry(feature, value, entry))
            return result;
        return m_control.call([feature, entry](ArvCamera* camera) {
            return setTriggerEntry(camera, feature, entry);
        });
    }

    int command(const std::string& feature) override {
        if (feature != "TriggerSoftware")
            return kErrFeature;
        return m_control.call(sendTriggerSoftware);
    }

    int setExposureAuto(uint32_t mode) override { return setAuto("ExposureAuto", mode); }
    int setBalanceWhiteAuto(uint32_t mode) override { return setAuto("BalanceWhiteAuto", mode); }

    int exposureRange(MvFloatValue& value) override { return range(kExposureTime, value); }
    int gainRange(MvFloatValue& value) override { return range(kGain, value); }
    int setExposure(float value) override { return setRanged(kExposureTime, value); }
    int setGain(float value) override { return setRanged(kGain, value); }

    int setBalanceRatio(Channel channel, uint32_t value) override {
        const char* entry = channel == Channel::Red     ? "Red"
                            : channel == Channel::Green ? "Green"
                                                        : "Blue";
        return m_control.call(
            [entry, value](ArvCamera* camera) { return setBalanceRatioOn(camera, entry, value); });
    }

    int startStream(FrameSink sink) override {
        if (!sink)
            return kErrParameter;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stream)
            return kErrState;
        // A start the loss cuts short leaves the stream to the job, which ends it on the
        // control thread; it delivers nothing, as its session is lost.
        auto stream = std::make_shared<Stream>(m_camera.get(), std::move(sink), m_counts, m_loss);
        if (const int result = m_control.call(
                [stream](ArvCamera* camera) { return startStreamOn(camera, *stream); }))
            return result;
        m_stats.started(stream);
        m_stream = std::move(stream);
        return MV_OK;
    }

    // A GenICam camera's triggers are not seen here: only a session whose streams are all let
    // go of (their threads joined) delivers nothing more for certain; or a lost one, whose
    // stream, however long its teardown takes, hands the sink nothing.
    bool idle() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_stream && (m_letGo.expired() || m_loss->lost());
    }

    // No frame reaches the sink once this returns. From inside the sink the stream thread is
    // the caller: the stream is then let go of after the sink has returned. A camera that
    // refuses AcquisitionStop has still lost its stream here, so the stop succeeds all the
    // same. A lost camera is not asked to stop, and its stream is ended on a thread nobody
    // waits for.
    int stopStream() override {
        std::shared_ptr<Stream> stream;
        bool gone;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_stream)
                return kErrState;
            stream = std::move(m_stream);
            m_letGo = stream;
            stream->active.store(false, std::memory_order_release);
            gone = lost();
            if (!gone) {
                m_control.call([](ArvCamera* camera) {
                    Error error;
                    arv_camera_stop_acquisition(camera, error.out());
                    return MV_OK;
                });
                gone = m_loss->lost();
            }
        }
        m_stats.ended(*stream);
        if (gone)
            releaseUnwaited([last = std::move(stream)]() mutable { last.reset(); });
        else if (insideSinkOf(*stream))
            releaseAfterSink(std::move(stream));  // dropped here, it would join this thread
        return MV_OK;
    }

    uint64_t incompleteFrames() const override { return m_counts->incomplete.load(); }
    void streamStats(MvSimStreamStats& stats) const override { m_stats.read(stats); }
    int64_t lostAtMs() const override { return m_loss->at(); }

private:
    // Lost already, or found not answering by one probe now: stop and destroy ask before they
    // would wait on the camera, so that a loss the watchdog has not seen yet costs no retries.
    bool lost() {
        if (m_loss->lost())
            return true;
        if (m_address != 0 && !answers(m_address))
            m_loss->mark();
        return m_loss->lost();
    }

    int range(const RangedFeature& feature, MvFloatValue& value) {
        return m_control.call(value, [f = &feature](ArvCamera* camera, MvFloatValue& out) {
            return readRange(camera, *f, out);
        });
    }

    int setRanged(const RangedFeature& feature, float value) {
        if (std::isnan(value))
            return kErrParameter;
        return m_control.call(
            [f = &feature, value](ArvCamera* camera) { return setRangedValue(camera, *f, value); });
    }

    int integer(const char* feature, uint32_t& value) {
        return m_control.call(value, [feature](ArvCamera* camera, uint32_t& out) {
            return readInteger(camera, feature, out);
        });
    }

    int setAuto(const char* feature, uint32_t mode) {
        const char* entry = autoEntry(mode);
        if (!entry)
            return kErrParameter;
        return m_control.call(
            [feature, entry](ArvCamera* camera) { return setAutoEntry(camera, feature, entry); });
    }

    Ref<ArvCamera> m_camera;  // released after the control thread has ended
    const uint32_t m_address;
    const std::shared_ptr<FrameCounts> m_counts = std::make_shared<FrameCounts>();
    const std::shared_ptr<Loss> m_loss = std::make_shared<Loss>();
    ControlCalls m_control{m_camera.get(), m_loss};
    std::unique_ptr<Watch> m_watchdog;
    std::mutex m_mutex;  // guards m_stream and m_letGo
    std::shared_ptr<Stream> m_stream;
    std::weak_ptr<Stream> m_letGo;  // the stream last stopped, until its release joins its thread
    StreamStats m_stats{m_counts};
};

// The refusal of a camera that another application controls, with that application's address
// where the camera tells it (the primary application's address register; 0 when it does not).
int refuseControlled(uint32_t address, DeviceStatus& status) {
    uint32_t controller = 0;
    if (address == 0 || !readRegister(address, kPrimaryApplicationAddressRegister, controller))
        controller = 0;
    status.refuse(MVSIM_REFUSAL_OTHER_CONTROLLER,
                  controller != 0 ? "held by another controller (" + dotted(controller) + ")"
                                  : std::string("held by another controller"),
                  0, controller);
    return kErrAccess;
}

int refuseSilent(DeviceStatus& status, const std::string& text = "not answering") {
    status.refuse(MVSIM_REFUSAL_NOT_ANSWERING, text);
    return kErrCamera;
}

// A controller that died (killed, crashed) could not stop what it had started: the camera may
// still be acquiring, and streaming to the dead controller's address and port. Some cameras (the
// emulator among them) take a new stream destination only when acquisition starts anew, and
// resume the old acquisition as soon as a new controller holds control. So before anything else
// the new controller stops it; its own stream channel is written when it creates its stream,
// and the acquisition it starts then goes there. A camera already stopped ignores the stop, and
// a refusal changes nothing for the session, which has control either way.
void takeOverAcquisition(ArvCamera* camera) {
    if (!has(camera, "AcquisitionStop"))
        return;
    Error error;
    arv_camera_stop_acquisition(camera, error.out());
}

// Aravis takes the camera's control privilege when it creates a GigE Vision device; without it
// another controller holds the camera.
int wrapDevice(Ref<ArvDevice> device, std::unique_ptr<Session>& session, DeviceStatus& status) {
    uint32_t address = 0;
    if (ARV_IS_GV_DEVICE(device.get())) {
        auto* gv = reinterpret_cast<ArvGvDevice*>(device.get());
        address = addressOf(gv);
        if (!arv_gv_device_is_controller(gv)) {
            device.reset();
            return refuseControlled(address, status);
        }
    }
    Error error;
    auto camera = Ref<ArvCamera>::adopt(arv_camera_new_with_device(device.get(), error.out()));
    device.reset();  // the camera holds its own reference
    if (!camera)
        return error ? resultOf(error) : kErrCamera;
    takeOverAcquisition(camera.get());
    session = std::make_unique<GenICamSession>(std::move(camera), address);
    return MV_OK;
}

}  // namespace

// The camera at address, by unicast: GVCP to address from the local address that routes there.
// A camera whose control-privilege register shows a controller is refused before Aravis tries
// to take control, which on refusal costs seconds of retries to take and to give back.
int openGigESession(uint32_t address, std::unique_ptr<Session>& session, DeviceStatus& status) {
    waitForTeardowns();
    uint32_t local = 0;
    if (!localAddressFor(address, local))
        return refuseSilent(status, "not answering (no route to " + dotted(address) + ")");
    uint32_t privilege = 0;
    if (!readRegister(address, kControlPrivilegeRegister, privilege))
        return refuseSilent(status);
    if (privilege & 0x3u)
        return refuseControlled(address, status);
    Error error;
    auto device = Ref<ArvDevice>::adopt(
        arv_gv_device_new(inetAddress(local).get(), inetAddress(address).get(), error.out()));
    if (!device)
        return refuseSilent(status);
    return wrapDevice(std::move(device), session, status);
}

// A camera of Aravis' own device list (ordinary discovery), by its Aravis device id. For USB3
// Vision cameras exclusive use is the USB interface claim; a camera another program holds
// fails to open with kErrCamera, and its refusal gives Aravis' reason.
int openListedSession(const std::string& deviceId, std::unique_ptr<Session>& session,
                      DeviceStatus& status) {
    waitForTeardowns();
    Error error;
    auto device = Ref<ArvDevice>::adopt(arv_open_device(deviceId.c_str(), error.out()));
    if (!device) {
        const int result = error ? resultOf(error) : kErrCamera;
        refuseSilent(status, error ? std::string("could not be opened: ") + error.get()->message
                                   : std::string("not answering"));
        return result;
    }
    return wrapDevice(std::move(device), session, status);
}

}  // namespace mvsim::genicam
