#pragma once
// The camera calls of a GenICam session: each runs on the session's control thread while its
// caller waits for its end or the camera's loss, whichever comes first; the operations on
// features and triggers that those calls run; and Aravis' control-lost signal.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "AravisHelpers.h"
#include "GenICamMapping.h"
#include "Liveness.h"
#include "MvCameraControl.h"
#include "SerialWorker.h"

namespace mvsim::genicam {

// The camera calls of one session, one at a time on a thread of the session's own. A call that
// the camera stops answering waits out Aravis' retries (about 2.5 s) there, while its caller has
// long returned with the loss; so each job holds what it uses (the camera is released only after
// this thread has ended) and hands its result over through a slot of its own.
class ControlCalls {
public:
    // camera stays the session's and must outlive the worker (see takeWorker); the worker is
    // the session's own unless given.
    ControlCalls(ArvCamera* camera, std::shared_ptr<Loss> loss,
                 std::shared_ptr<SerialWorker> worker = std::make_shared<SerialWorker>())
        : m_camera(camera), m_loss(std::move(loss)), m_worker(std::move(worker)) {}

    // Runs op(camera, value) on the control thread and answers its result, with value copied to
    // out, or MVSIM_E_NO_ANSWER as soon as the camera is found lost, be it before or while op
    // waits on the camera. The op captures by value: it may outlive this call and the session.
    // A call whose job the worker abandons (the session ending) answers MVSIM_E_NO_ANSWER too.
    template <class Value, class Op>
    int call(Value& out, Op op) {
        if (m_loss->lost())
            return kErrCamera;
        struct Slot {
            bool done = false;
            bool abandoned = false;
            int result = MV_OK;
            Value value{};
        };
        auto slot = std::make_shared<Slot>();
        m_worker->post(
            [camera = m_camera, loss = m_loss, slot, op = std::move(op)]() mutable {
                Value value{};
                const int result = op(camera, value);
                loss->settle([&] {
                    slot->value = value;
                    slot->result = result;
                    slot->done = true;
                });
            },
            [loss = m_loss, slot] {
                loss->settle([&] {
                    slot->abandoned = true;
                    slot->done = true;
                });
            });
        if (!m_loss->awaitUnlessLost([&] { return slot->done; }) || slot->abandoned)
            return kErrCamera;
        out = slot->value;
        return slot->result;
    }
    template <class Op>
    int call(Op op) {
        struct None {};
        None none;
        return call(none, [op = std::move(op)](ArvCamera* camera, None&) { return op(camera); });
    }

    // The worker, to be shut down before the camera is released; the calls are over then.
    std::shared_ptr<SerialWorker> takeWorker() { return std::move(m_worker); }

private:
    ArvCamera* const m_camera;
    const std::shared_ptr<Loss> m_loss;
    // Aravis' feature tree is not safe for concurrent use: every camera call goes through here.
    std::shared_ptr<SerialWorker> m_worker;
};

// The operations the calls run, on the control thread.
int readInteger(ArvCamera* camera, const char* feature, uint32_t& out);
int readPixelType(ArvCamera* camera, uint32_t& out);
int setTriggerEntry(ArvCamera* camera, const std::string& feature, const char* entry);
int sendTriggerSoftware(ArvCamera* camera);
int setAutoEntry(ArvCamera* camera, const char* feature, const char* entry);
int readRange(ArvCamera* camera, const RangedFeature& feature, MvFloatValue& out);
int setRangedValue(ArvCamera* camera, const RangedFeature& feature, float value);
int setBalanceRatioOn(ArvCamera* camera, const char* entry, uint32_t value);

// Aravis' control-lost signal of the device marks loss while the session is registered.
void watchControlLost(ArvDevice* device, const std::shared_ptr<Loss>& loss);
void forgetControlLost(ArvDevice* device);

}  // namespace mvsim::genicam
