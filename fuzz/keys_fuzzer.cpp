// Camera keys against device lists, through IEnumCameras and IOpenCamera. The devices' texts are
// any bytes: texts that fill their field without a terminating zero, invalid UTF-8, zero bytes
// inside; lists of up to 259 devices (the SDK lists 256), with duplicates. The key is any text:
// decoded from UTF-8 or Latin-1, raw UTF-16 with lone surrogates, or a listed key with more after
// it.
//
// Input: device count (2 bytes), then per device a kind byte (duplicate, transport) and the two
// texts, each a length byte and its bytes (once the input is used up, names are made up); then a
// byte choosing how the key is made, and the key's bytes.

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

template <std::size_t N>
void fill(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// A device text as a listing shows it: up to its zero byte or the end of its field, as UTF-8.
template <std::size_t N>
QString shown(const char (&field)[N]) {
    return QString::fromUtf8(field, static_cast<int>(::strnlen(field, N)));
}

std::vector<MvSimDevice> devicesFrom(Input& in) {
    const unsigned count = in.take<std::uint16_t>() % 260u;
    std::vector<MvSimDevice> devices;
    for (unsigned i = 0; i < count; ++i) {
        const auto kind = in.take<std::uint8_t>();
        MvSimDevice d;
        std::memset(&d, 0, sizeof(d));
        if (i > 0 && kind % 5 == 0) {
            d = devices.back();  // the same texts again
        } else if (in.empty()) {
            fill(d.model, "M" + std::to_string(i));
            fill(d.serial, "S" + std::to_string(i));
        } else {
            fill(d.model, in.bytes(in.take<std::uint8_t>() % 33u));
            fill(d.serial, in.bytes(in.take<std::uint8_t>() % 17u));
        }
        d.transport = kind & 1u ? MVSIM_TRANSPORT_USB : MVSIM_TRANSPORT_GIGE;
        // Every device a size of its own, so the opened one can be told apart.
        d.width = 1 + i % 64;
        d.height = 1 + i / 64;
        d.pixelType = MV_PIXEL_MONO8;
        d.frameRate = 0;
        d.exposureMin = 10;
        d.exposureMax = 1000;
        d.gainMax = 10;
        devices.push_back(d);
    }
    return devices;
}

QString keyFrom(Input& in, const QStringList& listed) {
    const auto how = in.take<std::uint8_t>();
    const std::string raw = in.rest();
    const int size = static_cast<int>(raw.size());
    switch (how % 4) {
        case 0:
            return QString::fromUtf8(raw.data(), size);
        case 1:
            return QString::fromLatin1(raw.data(), size);
        case 2: {
            QString key;
            for (int i = 0; i + 1 < size; i += 2) {
                key += QChar(static_cast<ushort>(static_cast<unsigned char>(raw[i]) |
                                                 static_cast<unsigned char>(raw[i + 1]) << 8));
            }
            return key;
        }
        default:
            if (listed.isEmpty())
                return QString::fromUtf8(raw.data(), size);
            return listed[(how / 4) % listed.size()] +
                   QString::fromUtf8(raw.data(), std::min(size, (how & 0x80) ? 3 : 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lxfuzz::freshRun();
    MvSim_SetJournalEnabled(0);

    Input in(data, size);
    const std::vector<MvSimDevice> devices = devicesFrom(in);
    FUZZ_CHECK(MvSim_SetDevices(devices.data(), static_cast<std::uint32_t>(devices.size())) ==
               MV_OK);
    const int listed = std::min<int>(static_cast<int>(devices.size()), MV_MAX_DEVICE_NUM);

    CameraSettings settings;
    lxfuzz::NoFramesExpected host;
    CCameraHik camera(&settings, &host);
    Log::clear();

    const QStringList keys = camera.IEnumCameras();
    FUZZ_CHECK(keys.size() == listed);
    for (int i = 0; i < listed; ++i) {
        FUZZ_CHECK(keys[i] ==
                   shown(devices[i].model) + QLatin1Char(' ') + shown(devices[i].serial));
    }
    FUZZ_CHECK(Log::lines().empty());

    // The first listed device whose texts are the key's first two parts, if any.
    settings.strCameraKey = keyFrom(in, keys);
    const QStringList parts = settings.strCameraKey.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int match = -1;
    for (int i = 0; parts.size() >= 2 && i < listed && match < 0; ++i) {
        if (shown(devices[i].model) == parts[0] && shown(devices[i].serial) == parts[1])
            match = i;
    }

    const std::int32_t opened = camera.IOpenCamera();
    MvSimCounters counters;
    MvSim_GetCounters(&counters);
    FUZZ_CHECK(opened == (match >= 0 ? 1 : 0));
    FUZZ_CHECK(camera.m_bOpened == (opened == 1));
    FUZZ_CHECK((camera.m_hDevice != nullptr) == (opened == 1));
    FUZZ_CHECK(counters.openHandles == static_cast<std::uint32_t>(opened));
    const std::vector<lxfuzz::Line>& lines = Log::lines();
    if (opened) {
        FUZZ_CHECK(camera.m_nWidth == static_cast<std::int32_t>(devices[match].width));
        FUZZ_CHECK(camera.m_nHeight == static_cast<std::int32_t>(devices[match].height));
        FUZZ_CHECK(lines.size() == 2 && lines[0].type == QtDebugMsg && lines[1].type == QtDebugMsg);
    } else {
        // A refusal always says why, once, as the last line.
        FUZZ_CHECK(!lines.empty() && lines.back().type == QtWarningMsg);
        FUZZ_CHECK(lines.back().text.endsWith(QLatin1String("CCameraHik::IOpenCamera")));
    }

    camera.ICloseCamera();
    MvSim_GetCounters(&counters);
    FUZZ_CHECK(counters.openHandles == 0);
    FUZZ_CHECK(camera.m_hDevice == nullptr);
    return 0;
}
