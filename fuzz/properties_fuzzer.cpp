// Property records of any id and value through ISetProperty, and any settings through
// IApplySettings, on a camera whose exposure and gain ranges are any floats (NaN and infinite
// bounds included), open or not, with the SDK refusing one call now and then. The answer must
// follow the range rule (refused only when the minimum is greater than the value or the value
// greater than the maximum), every handled request must log exactly its lines with the value in
// them, and ids that are not handled must reach nothing.
//
// Input: four floats (exposure minimum and maximum, gain minimum and maximum), a byte of options
// (camera open), the settings' exposure and gain, then records: a byte choosing the id (one of
// the five, or any 32 bits that follow), the value, and a byte that may script a refusal.

#include <QStringList>
#include <cstring>

#include "FuzzSupport.h"
#include "MvSimControl.h"
#include "contract/CameraSettings.h"
#include "contract/ICameraCallback.h"
#include "hik/CCameraHik.h"

namespace {

using lxfuzz::Input;
using lxfuzz::Log;

enum class Branch { Ranged, Balance, Ignored };

struct IdInfo {
    Branch branch;
    // The SDK calls of the branch, in order.
    std::vector<const char*> calls;
};

IdInfo infoOf(std::int32_t id) {
    switch (id) {
        case PropExposureTime:
            return {
                Branch::Ranged,
                {"MV_CC_SetExposureAutoMode", "MV_CC_GetExposureTime", "MV_CC_SetExposureTime"}};
        case PropGain:
            return {Branch::Ranged,
                    {"MV_CC_SetExposureAutoMode", "MV_CC_GetGain", "MV_CC_SetGain"}};
        case PropBalanceRatioRed:
            return {Branch::Balance, {"MV_CC_SetBalanceWhiteAuto", "MV_CC_SetBalanceRatioRed"}};
        case PropBalanceRatioGreen:
            return {Branch::Balance, {"MV_CC_SetBalanceWhiteAuto", "MV_CC_SetBalanceRatioGreen"}};
        case PropBalanceRatioBlue:
            return {Branch::Balance, {"MV_CC_SetBalanceWhiteAuto", "MV_CC_SetBalanceRatioBlue"}};
        default:
            return {Branch::Ignored, {}};
    }
}

std::uint32_t journalSize() {
    return MvSim_JournalSize();
}

// The camera of this input: its exposure and gain ranges are the input's first four floats.
// Answers false when the stand-in refused the camera, as it must for a range that holds no value.
bool setCamera(Input& in, MvSimDevice& device) {
    std::memset(&device, 0, sizeof(device));
    std::memcpy(device.model, "Fuzz", 4);
    std::memcpy(device.serial, "P1", 2);
    device.transport = MVSIM_TRANSPORT_GIGE;
    device.width = 8;
    device.height = 8;
    device.pixelType = MV_PIXEL_MONO8;
    device.exposureMin = in.take<float>();
    device.exposureMax = in.take<float>();
    device.gainMin = in.take<float>();
    device.gainMax = in.take<float>();
    // A range with its minimum above its maximum holds no value: such a camera is refused.
    const bool emptyRange =
        device.exposureMin > device.exposureMax || device.gainMin > device.gainMax;
    const int set = MvSim_SetDevices(&device, 1);
    if (emptyRange) {
        FUZZ_CHECK(set != MV_OK);
        return false;
    }
    FUZZ_CHECK(set == MV_OK);
    return true;
}

// One request's outcome: what ISetProperty answered, the SDK calls it made and its log lines.
struct Outcome {
    bool answer;
    std::uint32_t calls;
    const std::vector<lxfuzz::Line>& lines;
};

// The answer, calls and lines a request must give on its branch, with the SDK refusing call
// number `refused` of the branch (-1: none) and the camera open or not.
void checkOutcome(const IdInfo& id, const CameraProperty& property, const MvSimDevice& device,
                  bool open, int refused, const Outcome& out) {
    const std::vector<lxfuzz::Line>& lines = out.lines;
    switch (id.branch) {
        case Branch::Ignored:
            FUZZ_CHECK(out.answer && out.calls == 0 && lines.empty());
            break;
        case Branch::Balance: {
            const bool reached = open && refused != 0;  // the white-balance step passed
            const bool expected = reached && refused != 1;
            FUZZ_CHECK(out.answer == expected);
            FUZZ_CHECK(out.calls == (reached ? 2u : 1u));
            FUZZ_CHECK(lines.size() == 1);
            FUZZ_CHECK(lines[0].type == (expected ? QtDebugMsg : QtWarningMsg));
            if (reached) {
                FUZZ_CHECK(lines[0].text.contains(
                    QString::number(static_cast<std::uint32_t>(property.nValue))));
            }
            break;
        }
        case Branch::Ranged: {
            const bool isExposure = property.nPropertyId == PropExposureTime;
            const float min = isExposure ? device.exposureMin : device.gainMin;
            const float max = isExposure ? device.exposureMax : device.gainMax;
            const auto value = static_cast<float>(property.nValue);
            const bool inRange = !(min > value || value > max);
            const bool rangeRead = open && refused != 1;
            const bool expected = rangeRead && inRange && refused != 2;
            FUZZ_CHECK(out.answer == expected);
            FUZZ_CHECK(out.calls == (rangeRead && inRange ? 3u : 2u));
            // The automatic-exposure step only warns; one more line ends the request.
            const std::size_t autoWarnings = (!open || refused == 0) ? 1 : 0;
            FUZZ_CHECK(lines.size() == autoWarnings + 1);
            FUZZ_CHECK(lines.back().type == (expected ? QtDebugMsg : QtWarningMsg));
            if (rangeRead && (expected || !inRange)) {
                FUZZ_CHECK(lines.back().text.contains(QString::number(property.nValue)));
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lxfuzz::freshRun();

    Input in(data, size);
    MvSimDevice device;
    if (!setCamera(in, device))
        return 0;
    MvSim_ClearScripts();
    MvSim_ClearJournal();

    const auto options = in.take<std::uint8_t>();
    const bool open = (options & 1u) == 0;
    CameraSettings settings;
    settings.strCameraKey = QStringLiteral("Fuzz P1");
    settings.nExposureTime = in.take<std::int32_t>();
    settings.nGain = in.take<std::int32_t>();
    lxfuzz::NoFramesExpected host;
    CCameraHik camera(&settings, &host);
    if (open)
        FUZZ_CHECK(camera.IOpenCamera() == 1);

    // Unchecked and unlogged; both values go out while a camera is open.
    Log::clear();
    std::uint32_t before = journalSize();
    camera.IApplySettings();
    FUZZ_CHECK(journalSize() - before == (open ? 2u : 0u));
    FUZZ_CHECK(Log::lines().empty());

    static const std::int32_t kIds[] = {PropExposureTime, PropGain, PropBalanceRatioRed,
                                        PropBalanceRatioGreen, PropBalanceRatioBlue};
    for (int i = 0; i < 256 && !in.empty(); ++i) {
        const auto choice = in.take<std::uint8_t>();
        CameraProperty property;
        property.nPropertyId = choice % 6 < 5 ? kIds[choice % 6] : in.take<std::int32_t>();
        property.nValue = in.take<std::int32_t>();
        const auto refusal = in.take<std::uint8_t>();

        const IdInfo id = infoOf(property.nPropertyId);
        // One in four records has the SDK refuse one call of the branch.
        int refused = -1;
        if (!id.calls.empty() && refusal % 4 == 0) {
            refused = static_cast<int>((refusal / 4) % id.calls.size());
            MvSim_ScriptResult(id.calls[refused], 1, refusal & 0x80 ? MVSIM_E_SCRIPTED : 1);
        }

        Log::clear();
        before = journalSize();
        const bool answer = camera.ISetProperty(&property);
        MvSim_ClearScripts();
        const std::uint32_t calls = journalSize() - before;
        const std::vector<lxfuzz::Line>& lines = Log::lines();
        // Every line of a handled id names the operation, and the last carries the value when
        // the request got as far as the value.
        for (const lxfuzz::Line& line : lines) {
            FUZZ_CHECK(line.text.endsWith(QLatin1String("CCameraHik::ISetProperty")));
        }

        checkOutcome(id, property, device, open, refused, {answer, calls, lines});
    }

    camera.ICloseCamera();
    MvSimCounters counters;
    MvSim_GetCounters(&counters);
    FUZZ_CHECK(counters.openHandles == 0);
    return 0;
}
