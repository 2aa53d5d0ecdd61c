// The MV_CC_ operations. Each one journals itself, honours a pending scripted result, then
// checks, in this order: the handle (MVSIM_E_HANDLE), its pointer arguments
// (MVSIM_E_PARAMETER), the handle's state (MVSIM_E_STATE), and only then reaches the camera.
//
// Callback gate: once MV_CC_StopGrabbing or MV_CC_DestroyHandle has returned, no callback for
// that handle runs or starts. Called from inside that handle's own callback, they close the gate
// and return at once; the running callback is the caller's own, and no further one starts.

#include <cstring>
#include <string>

#include "Counters.h"
#include "MvCameraControl.h"
#include "MvSimControl.h"
#include "StandIn.h"

using mvsim::Session;
using mvsim::capi::HandleEntry;
using mvsim::capi::Line;
using mvsim::capi::StandIn;

namespace {

StandIn& standIn() {
    return StandIn::instance();
}

// Runs op on the session of an opened handle, under the handle's lock. A lost camera fails at
// once instead of waiting out its transport's retries.
template <class Op>
int withSession(void* handle, Op&& op) {
    const auto entry = standIn().find(handle);
    if (!entry)
        return MVSIM_E_HANDLE;
    std::lock_guard<std::mutex> lock(entry->lock);
    if (!entry->session)
        return MVSIM_E_STATE;
    if (entry->session->lostAtMs() != 0)
        return MVSIM_E_NO_ANSWER;
    return op(*entry, *entry->session);
}

template <class Op>
int withSession(void* handle, const void* argument, Op&& op) {
    if (!standIn().find(handle))
        return MVSIM_E_HANDLE;
    if (argument == nullptr)
        return MVSIM_E_PARAMETER;
    return withSession(handle, std::forward<Op>(op));
}

int readInt(const char* op, void* handle, MvIntValue* value, int (Session::*read)(uint32_t&)) {
    if (auto r = standIn().begin(op, [&](Line& l) { l.handle(handle); }))
        return *r;
    return withSession(handle, value, [&](HandleEntry&, Session& s) {
        uint32_t v = 0;
        const int r = (s.*read)(v);
        if (r == MV_OK) {
            value->nCurValue = v;
            value->nMax = v;
            value->nMin = v;
            value->nInc = 1;
        }
        return r;
    });
}

int setUnsigned(const char* op, void* handle, unsigned int mode, int (Session::*set)(uint32_t)) {
    if (auto r = standIn().begin(op, [&](Line& l) { l.handle(handle).number(mode); }))
        return *r;
    return withSession(handle, [&](HandleEntry&, Session& s) { return (s.*set)(mode); });
}

int readRange(const char* op, void* handle, MvFloatValue* value,
              int (Session::*read)(MvFloatValue&)) {
    if (auto r = standIn().begin(op, [&](Line& l) { l.handle(handle); }))
        return *r;
    return withSession(handle, value, [&](HandleEntry&, Session& s) {
        MvFloatValue v;
        std::memset(&v, 0, sizeof(v));
        const int r = (s.*read)(v);
        if (r == MV_OK) {
            value->fCurValue = v.fCurValue;
            value->fMax = v.fMax;
            value->fMin = v.fMin;
        }
        return r;
    });
}

int setReal(const char* op, void* handle, float value, int (Session::*set)(float)) {
    if (auto r = standIn().begin(op, [&](Line& l) { l.handle(handle).real(value); }))
        return *r;
    return withSession(handle, [&](HandleEntry&, Session& s) { return (s.*set)(value); });
}

int setRatio(const char* op, void* handle, unsigned int value, Session::Channel channel) {
    if (auto r = standIn().begin(op, [&](Line& l) { l.handle(handle).number(value); }))
        return *r;
    return withSession(handle,
                       [&](HandleEntry&, Session& s) { return s.setBalanceRatio(channel, value); });
}

}  // namespace

extern "C" {

MV_SDK_API int MV_SDK_CALL MV_CC_EnumDevices(unsigned int nTLayerType,
                                             MvDeviceInfoList* pstDevList) {
    if (auto r = standIn().begin("MV_CC_EnumDevices", [&](Line& l) { l.number(nTLayerType); })) {
        return *r;
    }
    if (pstDevList == nullptr)
        return MVSIM_E_PARAMETER;
    const auto devices = standIn().enumerate(nTLayerType);
    pstDevList->nDeviceNum = static_cast<uint32_t>(devices.size());
    for (size_t i = 0; i < MV_MAX_DEVICE_NUM; ++i) {
        pstDevList->pDeviceInfo[i] =
            i < devices.size() ? const_cast<MvDeviceInfo*>(&devices[i]->info()) : nullptr;
    }
    return MV_OK;
}

MV_SDK_API int MV_SDK_CALL MV_CC_CreateHandle(void** phHandle, const MvDeviceInfo* pstDevInfo) {
    if (auto r = standIn().begin("MV_CC_CreateHandle", [&](Line& l) {
            if (pstDevInfo == nullptr) {
                l.text(nullptr);
            } else {
                const MvGigEInfo& g = pstDevInfo->SpecialInfo.stGigEInfo;
                l.text(reinterpret_cast<const char*>(g.chSerialNumber), sizeof(g.chSerialNumber));
            }
        })) {
        return *r;
    }
    if (phHandle == nullptr || pstDevInfo == nullptr)
        return MVSIM_E_PARAMETER;
    auto device = standIn().deviceFor(*pstDevInfo);
    if (!device)
        return MVSIM_E_PARAMETER;
    *phHandle = standIn().addHandle(std::move(device));
    return MV_OK;
}

MV_SDK_API int MV_SDK_CALL MV_CC_DestroyHandle(void* hHandle) {
    if (auto r = standIn().begin("MV_CC_DestroyHandle", [&](Line& l) { l.handle(hHandle); })) {
        return *r;
    }
    const auto entry = standIn().remove(hHandle);
    if (!entry)
        return MVSIM_E_HANDLE;
    standIn().shutdown(*entry);
    return MV_OK;
}

MV_SDK_API int MV_SDK_CALL MV_CC_OpenDevice(void* hHandle, unsigned int nAccessMode,
                                            unsigned short nSwitchoverKey) {
    if (auto r = standIn().begin("MV_CC_OpenDevice", [&](Line& l) {
            l.handle(hHandle).number(nAccessMode).number(nSwitchoverKey);
        })) {
        return *r;
    }
    const auto entry = standIn().find(hHandle);
    if (!entry)
        return MVSIM_E_HANDLE;
    if (nAccessMode != MV_ACCESS_EXCLUSIVE)
        return MVSIM_E_PARAMETER;
    std::lock_guard<std::mutex> lock(entry->lock);
    if (entry->session)
        return MVSIM_E_STATE;
    std::unique_ptr<Session> session;
    const int r = entry->device->open(session);
    if (r != MV_OK)
        return r;
    if (!session)
        return MVSIM_E_STATE;
    entry->device->status().opened();
    entry->session = std::move(session);
    return MV_OK;
}

// The user pointer is passed through untouched and may be null.
MV_SDK_API int MV_SDK_CALL MV_CC_RegisterImageCallBack(void* hHandle, MvImageCallback cbOutput,
                                                       void* pUser) {
    if (auto r = standIn().begin("MV_CC_RegisterImageCallBack", [&](Line& l) {
            l.handle(hHandle).pointer(cbOutput != nullptr).pointer(pUser != nullptr);
        })) {
        return *r;
    }
    if (!standIn().find(hHandle))
        return MVSIM_E_HANDLE;
    if (cbOutput == nullptr)
        return MVSIM_E_PARAMETER;
    return withSession(hHandle, [&](HandleEntry& e, Session&) {
        e.gate->setCallback(cbOutput, pUser);
        return MV_OK;
    });
}

MV_SDK_API int MV_SDK_CALL MV_CC_GetWidth(void* hHandle, MvIntValue* pstValue) {
    return readInt("MV_CC_GetWidth", hHandle, pstValue, &Session::width);
}

MV_SDK_API int MV_SDK_CALL MV_CC_GetHeight(void* hHandle, MvIntValue* pstValue) {
    return readInt("MV_CC_GetHeight", hHandle, pstValue, &Session::height);
}

MV_SDK_API int MV_SDK_CALL MV_CC_GetPixelFormat(void* hHandle, MvEnumValue* pstValue) {
    if (auto r = standIn().begin("MV_CC_GetPixelFormat", [&](Line& l) { l.handle(hHandle); })) {
        return *r;
    }
    return withSession(hHandle, pstValue, [&](HandleEntry&, Session& s) {
        uint32_t v = 0;
        const int r = s.pixelType(v);
        if (r == MV_OK) {
            pstValue->nCurValue = v;
            pstValue->nSupportedNum = 1;
            pstValue->nSupportValue[0] = v;
        }
        return r;
    });
}

MV_SDK_API int MV_SDK_CALL MV_CC_SetEnumValue(void* hHandle, const char* strKey,
                                              unsigned int nValue) {
    if (auto r = standIn().begin("MV_CC_SetEnumValue",
                                 [&](Line& l) { l.handle(hHandle).text(strKey).number(nValue); })) {
        return *r;
    }
    return withSession(hHandle, strKey,
                       [&](HandleEntry&, Session& s) { return s.setEnum(strKey, nValue); });
}

MV_SDK_API int MV_SDK_CALL MV_CC_SetCommandValue(void* hHandle, const char* strKey) {
    if (auto r = standIn().begin("MV_CC_SetCommandValue",
                                 [&](Line& l) { l.handle(hHandle).text(strKey); })) {
        return *r;
    }
    return withSession(hHandle, strKey, [&](HandleEntry&, Session& s) {
        const int r = s.command(strKey);
        if (r == MV_OK && std::strcmp(strKey, "TriggerSoftware") == 0) {
            ++mvsim::capi::counters().triggersReceived;
        }
        return r;
    });
}

MV_SDK_API int MV_SDK_CALL MV_CC_StartGrabbing(void* hHandle) {
    if (auto r = standIn().begin("MV_CC_StartGrabbing", [&](Line& l) { l.handle(hHandle); })) {
        return *r;
    }
    return withSession(hHandle, [&](HandleEntry& e, Session& s) {
        if (e.grabbing)
            return MVSIM_E_STATE;
        const uint64_t acquisition = e.gate->open();
        std::shared_ptr<mvsim::capi::Gate> gate = e.gate;
        const int r = s.startStream([gate, acquisition](unsigned char* data, MvFrameOutInfo* info) {
            gate->deliver(acquisition, data, info);
        });
        if (r != MV_OK) {
            e.gate->close();
            return r;
        }
        e.grabbing = true;
        return MV_OK;
    });
}

// The provider is told to stop only after the gate has drained, without waiting for callbacks
// under the handle's lock. A start from another thread in between finds the provider still
// streaming and is refused; after a destroy in between, the session ends the stream as it goes.
MV_SDK_API int MV_SDK_CALL MV_CC_StopGrabbing(void* hHandle) {
    if (auto r = standIn().begin("MV_CC_StopGrabbing", [&](Line& l) { l.handle(hHandle); })) {
        return *r;
    }
    const auto entry = standIn().find(hHandle);
    if (!entry)
        return MVSIM_E_HANDLE;
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(entry->lock);
        if (!entry->session || !entry->grabbing)
            return MVSIM_E_STATE;
        session = entry->session;
        entry->grabbing = false;
        entry->gate->close();
    }
    entry->gate->drain();
    int r = MV_OK;
    {
        std::lock_guard<std::mutex> lock(entry->lock);
        if (entry->session == session && !entry->grabbing)
            r = session->stopStream();
    }
    return r;
}

MV_SDK_API int MV_SDK_CALL MV_CC_SetExposureAutoMode(void* hHandle, unsigned int nMode) {
    return setUnsigned("MV_CC_SetExposureAutoMode", hHandle, nMode, &Session::setExposureAuto);
}

MV_SDK_API int MV_SDK_CALL MV_CC_SetBalanceWhiteAuto(void* hHandle, unsigned int nMode) {
    return setUnsigned("MV_CC_SetBalanceWhiteAuto", hHandle, nMode, &Session::setBalanceWhiteAuto);
}

MV_SDK_API int MV_SDK_CALL MV_CC_GetExposureTime(void* hHandle, MvFloatValue* pstValue) {
    return readRange("MV_CC_GetExposureTime", hHandle, pstValue, &Session::exposureRange);
}

MV_SDK_API int MV_SDK_CALL MV_CC_GetGain(void* hHandle, MvFloatValue* pstValue) {
    return readRange("MV_CC_GetGain", hHandle, pstValue, &Session::gainRange);
}

MV_SDK_API int MV_SDK_CALL MV_CC_SetExposureTime(void* hHandle, float fValue) {
    return setReal("MV_CC_SetExposureTime", hHandle, fValue, &Session::setExposure);
}

MV_SDK_API int MV_SDK_CALL MV_CC_SetGain(void* hHandle, float fValue) {
    return setReal("MV_CC_SetGain", hHandle, fValue, &Session::setGain);
}

MV_SDK_API int MV_SDK_CALL MV_CC_SetBalanceRatioRed(void* hHandle, unsigned int nValue) {
    return setRatio("MV_CC_SetBalanceRatioRed", hHandle, nValue, Session::Channel::Red);
}

MV_SDK_API int MV_SDK_CALL MV_CC_SetBalanceRatioGreen(void* hHandle, unsigned int nValue) {
    return setRatio("MV_CC_SetBalanceRatioGreen", hHandle, nValue, Session::Channel::Green);
}

MV_SDK_API int MV_SDK_CALL MV_CC_SetBalanceRatioBlue(void* hHandle, unsigned int nValue) {
    return setRatio("MV_CC_SetBalanceRatioBlue", hHandle, nValue, Session::Channel::Blue);
}

}  // extern "C"
