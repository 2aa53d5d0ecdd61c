#ifndef LXCAM_MV_SIM_CONTROL_H
#define LXCAM_MV_SIM_CONTROL_H
/* Control interface of the SDK stand-in, for tests and tools. The camera module never includes
 * this header. Tools that must also run on the maker's SDK look these functions up at run time
 * (dlsym) instead of linking them. */

#include <stdint.h>

#include "MvCameraControl.h"

/* Exported from the stand-in like the MV_CC_ operations. */
#define MVSIM_API MV_SDK_API

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the stand-in: non-zero, highest bit set. */
#ifdef __cplusplus
#define MVSIM_RESULT(code) static_cast<int>(code##u)
#else
#define MVSIM_RESULT(code) ((int)(code##u))
#endif
#define MVSIM_E_HANDLE MVSIM_RESULT(0x80000000)    /* null, unknown or destroyed handle */
#define MVSIM_E_PARAMETER MVSIM_RESULT(0x80000004) /* null pointer or value without meaning */
#define MVSIM_E_ACCESS MVSIM_RESULT(0x80000203)    /* device held by another handle */
#define MVSIM_E_STATE MVSIM_RESULT(0x80000005)     /* out of order: not open, already grabbing */
#define MVSIM_E_RANGE MVSIM_RESULT(0x80000006)     /* value outside the feature's range */
#define MVSIM_E_FEATURE MVSIM_RESULT(0x80000007)   /* the camera has no such feature or entry */
#define MVSIM_E_SCRIPTED MVSIM_RESULT(0x800000FF)  /* default result of a scripted refusal */
#define MVSIM_E_NO_ANSWER MVSIM_RESULT(0x80000100) /* the camera does not answer (lost) */

#define MVSIM_TRANSPORT_GIGE MV_GIGE_DEVICE
#define MVSIM_TRANSPORT_USB MV_USB_DEVICE

/* One simulated camera. Texts are copied byte for byte into the device record, so a test can
 * give texts that fill their field without a terminating zero. */
typedef struct MvSimDevice {
    char model[32];
    char serial[16];
    uint32_t transport; /* MVSIM_TRANSPORT_GIGE or MVSIM_TRANSPORT_USB */
    uint32_t width;     /* 1 .. 65535 */
    uint32_t height;    /* 1 .. 65535 */
    uint32_t pixelType; /* MV_PIXEL_* */
    double frameRate;   /* free-run frames per second; 0 = as fast as possible */
    float exposureMin, exposureMax;
    float gainMin, gainMax;
    /* Pixels per second the sensor reads out; 0 = untimed. A timed camera is busy for the
     * exposure plus width * height / pixelClock after each frame begins: triggers in that time
     * are missed, and free run gives at most the rate that this allows. */
    double pixelClock;
    /* The named trigger line that input line 0 is wired to: every camera of the list with the
     * same name shares one line, and a pulse on it reaches each of them. Empty (all zero): a
     * line of the camera's own. Copied byte for byte, like the texts above. */
    char triggerLine[32];
} MvSimDevice;

/* Destroys every remaining handle (as MV_CC_DestroyHandle would), then goes back to the
 * built-in device list (or the one of $MVSIM_DEVICES: none when that file is unusable, see
 * MvSim_DeviceFileError), no scripted results, an empty journal, zero counters, poison off,
 * handle numbering from h1. */
MVSIM_API void MvSim_Reset(void);
/* Replaces the simulated device list; n may be 0. Open handles keep the device they hold. */
MVSIM_API int MvSim_SetDevices(const MvSimDevice* devices, uint32_t n);

/* Refuse the nth call from now (1 = the next one) of the named operation ("MV_CC_OpenDevice")
 * with the given result; the call then does nothing else. Several scripts may be pending. */
MVSIM_API void MvSim_ScriptResult(const char* operation, uint32_t nth, int result);
MVSIM_API void MvSim_ClearScripts(void);

/* Journal: one line per MV_CC_ call, in call order, scripted refusals included. Handles are
 * written h1, h2, ... in order of creation since the last reset (a destroyed handle keeps its
 * name), null for a null handle and bad for any other value. Texts are quoted, with bytes
 * outside printable ASCII as \xNN; floats as printf "%.9g"; pointers as ptr or null:
 *   MV_CC_EnumDevices(5)
 *   MV_CC_CreateHandle("SIM-GE-0001")         serial text of the record, or (null)
 *   MV_CC_OpenDevice(h1, 1, 0)
 *   MV_CC_RegisterImageCallBack(h1, ptr, ptr)
 *   MV_CC_GetWidth(h1)  MV_CC_GetHeight(h1)  MV_CC_GetPixelFormat(h1)
 *   MV_CC_SetEnumValue(h1, "TriggerSource", 7)
 *   MV_CC_SetCommandValue(h1, "TriggerSoftware")
 *   MV_CC_StartGrabbing(h1)  MV_CC_StopGrabbing(h1)  MV_CC_DestroyHandle(h1)
 *   MV_CC_SetExposureAutoMode(h1, 0)  MV_CC_SetBalanceWhiteAuto(h1, 0)
 *   MV_CC_GetExposureTime(h1)  MV_CC_GetGain(h1)
 *   MV_CC_SetExposureTime(h1, 16777216)  MV_CC_SetGain(h1, 3.5)
 *   MV_CC_SetBalanceRatioRed(h1, 4294967295)  (Green, Blue alike) */
MVSIM_API uint32_t MvSim_JournalSize(void);
/* Copies line i into buf (always terminated); answers its full length. */
MVSIM_API uint32_t MvSim_JournalLine(uint32_t i, char* buf, uint32_t size);
MVSIM_API void MvSim_ClearJournal(void);
MVSIM_API void MvSim_SetJournalEnabled(int enabled); /* on after reset; benchmarks turn it off */

typedef struct MvSimCounters {
    uint64_t framesDelivered;  /* callbacks that ran */
    uint64_t framesIncomplete; /* buffers counted but not delivered (GenICam streams) */
    uint64_t triggersReceived; /* software triggers and line-0 pulses taken by an open device */
    uint32_t openHandles;      /* handles created and not yet destroyed */
    uint32_t callbacksRunning; /* callbacks inside the host right now */
    uint64_t framesDropped;    /* frames that reached a closed gate (after a stop, no callback) */
    uint64_t triggersMissed;   /* triggers a timed camera ignored while exposing or reading out */
} MvSimCounters;
MVSIM_API void MvSim_GetCounters(MvSimCounters* counters);

/* Why the device file ($MVSIM_DEVICES) was not used at the last reading, naming the file (and
 * the line and key at fault): copied into buf (always terminated). Answers its full length; 0
 * when the file was fine or none is set. A file in error gives no simulated cameras. */
MVSIM_API uint32_t MvSim_DeviceFileError(char* buf, uint32_t size);

/* 1 when a simulated camera with this serial is in the device list (its input line 0 is the
 * one MvSim_PulseLine0 reaches), otherwise 0. */
MVSIM_API int MvSim_HasLine0(const char* serial);

/* One rising edge on every trigger line (serial == NULL) or on the line that input line 0 of
 * that device is wired to: its own, or a shared line that reaches every open device on it. */
MVSIM_API void MvSim_PulseLine0(const char* serial);

/* The trigger line of a simulated device: its name (empty for a line of the device's own),
 * how many pulses it has carried since the device list was made (the number the last one
 * had; a frame answering a line trigger carries its pulse's number in its stamp) and how many
 * open devices it reaches now. */
typedef struct MvSimTriggerLine {
    char name[33]; /* always terminated */
    uint64_t pulses;
    uint32_t openDevices;
} MvSimTriggerLine;
MVSIM_API int MvSim_GetTriggerLine(const char* serial, MvSimTriggerLine* line);

/* Poison mode: after each callback returns, its buffer is overwritten with 0xA5 bytes. */
MVSIM_API void MvSim_SetPoison(int enabled);

/* A device's loss, looked up by serial number among the open and the listed devices. A loss is
 * kept after the handle is destroyed, until the device is opened again. */
typedef struct MvSimDeviceState {
    uint32_t open;             /* a handle of this process has the device open */
    uint32_t lost;             /* the camera stopped answering while open */
    int64_t lostAtMs;          /* when the loss was noticed, ms since the Unix epoch; 0 if not */
    uint64_t framesBeforeLoss; /* callbacks the session ran before the loss */
} MvSimDeviceState;
MVSIM_API int MvSim_GetDeviceState(const char* serial, MvSimDeviceState* state);

/* Why the last MV_CC_OpenDevice of a device was refused. */
#define MVSIM_REFUSAL_NONE 0
#define MVSIM_REFUSAL_OTHER_HANDLE 1     /* another handle of this process holds it */
#define MVSIM_REFUSAL_OTHER_PROCESS 2    /* another process holds it: pid */
#define MVSIM_REFUSAL_OTHER_CONTROLLER 3 /* another GigE Vision controller: address */
#define MVSIM_REFUSAL_NOT_ANSWERING 4    /* the camera does not answer */
#define MVSIM_REFUSAL_LOCK_FOLDER 5      /* simulated: the lock folder is unsafe or unusable */
typedef struct MvSimRefusal {
    uint32_t reason; /* MVSIM_REFUSAL_* */
    uint32_t pid;    /* OTHER_PROCESS: the holder's process id, 0 if unknown */
    uint32_t
        address; /* OTHER_CONTROLLER: the controller's IPv4 address, host order, 0 if unknown */
    uint32_t reserved;
    int64_t atMs;   /* when, ms since the Unix epoch */
    char text[128]; /* the reason in words, always terminated */
} MvSimRefusal;
MVSIM_API int MvSim_GetLastRefusal(const char* serial, MvSimRefusal* refusal);

/* What a stream received, from the opening of the device on. */
typedef struct MvSimStreamStats {
    uint64_t framesCompleted;  /* complete frames the stream received */
    uint64_t framesIncomplete; /* frames that stayed incomplete and were not delivered */
    uint64_t underruns;        /* frames lost for want of a free buffer */
    uint64_t packetsMissing;   /* packets the incomplete frames lacked */
    uint64_t packetsResent;    /* packets the camera sent again on request */
    uint64_t frameGaps;        /* frame numbers the camera used that never arrived at all */
    uint64_t triggersMissed;   /* simulated: triggers the busy sensor missed in this session */
} MvSimStreamStats;
/* Of an open handle, or of a device by serial: its open session, else its last one. */
MVSIM_API int MvSim_GetStreamStats(void* handle, MvSimStreamStats* stats);
MVSIM_API int MvSim_GetDeviceStreamStats(const char* serial, MvSimStreamStats* stats);

/* Whether the stream of a device (by serial), or of every device this process has open (NULL),
 * has nothing more to deliver unless a trigger is taken: *idle is 1 when it is not grabbing,
 * waits for a trigger with none pending (a simulated camera; a GenICam camera's pending
 * triggers are not known, so it counts as idle only when not grabbing) or is lost, and no frame
 * of it is on its way to the callback nor in it; with NULL, no callback of any handle runs
 * either. 0 while frames are still to come (a free-running stream never is idle). Once a test
 * reads 1 and takes no trigger, the counters stay as they are: it can compare what the host saw
 * with framesDelivered instead of waiting to see that nothing more comes. */
MVSIM_API int MvSim_GetStreamIdle(const char* serial, uint32_t* idle);

/* Test hooks of the simulated cameras. Vanish: the camera stops answering as if unplugged (an
 * open session is lost; the camera is not listed and refuses to open) until it returns. */
MVSIM_API int MvSim_VanishDevice(const char* serial);
MVSIM_API int MvSim_ReturnDevice(const char* serial);
/* The open camera's next `incomplete` frames stay incomplete, each lacking `missingPackets`
 * packets; after them the camera skips `skipped` frame numbers. */
MVSIM_API int MvSim_ScriptStreamFault(const char* serial, uint32_t incomplete,
                                      uint32_t missingPackets, uint32_t skipped);

#ifdef __cplusplus
}
#endif

#endif /* LXCAM_MV_SIM_CONTROL_H */
