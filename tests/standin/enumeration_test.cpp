// Device listing: the built-in and configured cameras, the transport mask, the byte layout of the
// records, record lifetime and which records MV_CC_CreateHandle accepts. The device file and the
// environment are in device_file_test.cpp.

#include <cmath>
#include <cstring>
#include <string>

#include "StandInFixture.h"

namespace standin {
namespace {

using Enumeration = StandInTest;

// Entry 0 must be the GigE camera and entry 1 the USB one. Transport comes from the record itself,
// while size and pixel format are read through an opened handle, so the test also ties a record to
// the device that its handle opens.
TEST_F(Enumeration, BuiltInCamerasAreAMonoGigEAndAColourUsbCamera) {
    const MvDeviceInfoList l = list();
    ASSERT_EQ(l.nDeviceNum, 2u);
    struct Expected {
        uint32_t transport, width, height, pixelType;
    };
    const Expected expected[] = {{MV_GIGE_DEVICE, 1280, 1024, MV_PIXEL_MONO8},
                                 {MV_USB_DEVICE, 640, 480, MV_PIXEL_RGB8_PACKED}};
    // The size assertion above ends the test when the count differs, so both indexes used here
    // point at listed records.
    for (uint32_t i = 0; i < 2; ++i) {
        const MvDeviceInfo* record = l.pDeviceInfo[i];
        EXPECT_EQ(record->nTLayerType, expected[i].transport);
        // The module's camera key is "<model> <serial>" split at blanks.
        EXPECT_EQ(modelOf(record).find(' '), std::string::npos);
        EXPECT_EQ(serialOf(record).find(' '), std::string::npos);
        void* h = nullptr;
        ASSERT_EQ(MV_CC_CreateHandle(&h, record), MV_OK);
        // The size and format getters below run on an opened device, so create and open come
        // first. Both are ASSERTs because a failure here would leave the getters without a usable
        // handle.
        ASSERT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);
        MvIntValue w{}, hh{};
        MvEnumValue p{};
        EXPECT_EQ(MV_CC_GetWidth(h, &w), MV_OK);
        EXPECT_EQ(MV_CC_GetHeight(h, &hh), MV_OK);
        EXPECT_EQ(MV_CC_GetPixelFormat(h, &p), MV_OK);
        EXPECT_EQ(w.nCurValue, expected[i].width);
        EXPECT_EQ(hh.nCurValue, expected[i].height);
        EXPECT_EQ(p.nCurValue, expected[i].pixelType);
        MV_CC_DestroyHandle(h);
    }
}

TEST_F(Enumeration, MaskSelectsTransports) {
    // The USB camera sits between the two GigE ones, so a listing that grouped devices by
    // transport would give G1, G2, U1 and fail the case for both.
    const std::vector<MvSimDevice> devices = {device("G1", "S1", MVSIM_TRANSPORT_GIGE),
                                              device("U1", "S2", MVSIM_TRANSPORT_USB),
                                              device("G2", "S3", MVSIM_TRANSPORT_GIGE)};
    ASSERT_EQ(MvSim_SetDevices(devices.data(), 3), MV_OK);
    struct Case {
        const char* name;
        unsigned int mask;
        std::vector<std::string> models;
    };
    // Bit value 1 selects GigE and 4 selects USB, so 5 selects both. The last mask, 2 | 8 | 0x100,
    // shares no bit with 5 and must yield an empty list rather than an error or all devices.
    const Case cases[] = {{"gige", 1, {"G1", "G2"}},
                          {"usb", 4, {"U1"}},
                          {"both, in list order", 5, {"G1", "U1", "G2"}},
                          {"none", 0, {}},
                          {"unknown bits only", 2 | 8 | 0x100, {}}};
    for (const Case& c : cases) {
        const MvDeviceInfoList l = list(c.mask);
        std::vector<std::string> models;
        for (uint32_t i = 0; i < l.nDeviceNum; ++i) models.push_back(modelOf(l.pDeviceInfo[i]));
        // Comparing whole vectors checks the count, the names and their order at once.
        EXPECT_EQ(models, c.models) << c.name;
    }
}

TEST_F(Enumeration, RecordsCarryTextsAtGigEOffsetsForEveryTransport) {
    // Texts that fill their fields: no terminator may be added or anything cut.
    const std::string model32 = "M234567890123456789012345678901X";
    // 16 characters, just as the model above has 32, so neither text leaves room for a zero byte
    // in its field. Code that reads these fields must stop at the field width.
    const std::string serial16 = "S23456789012345Y";
    const std::vector<MvSimDevice> devices = {device(model32, serial16, MVSIM_TRANSPORT_GIGE),
                                              device("short", "s", MVSIM_TRANSPORT_USB)};
    ASSERT_EQ(MvSim_SetDevices(devices.data(), 2), MV_OK);
    const MvDeviceInfoList l = list();
    ASSERT_EQ(l.nDeviceNum, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        // The record is read as raw bytes because a host may address the fields by offset. The
        // model takes bytes 84 to 115 and the serial bytes 196 to 211, and the USB record in entry
        // 1 must use the same places.
        const auto* bytes = reinterpret_cast<const unsigned char*>(l.pDeviceInfo[i]);
        // memcmp covers the full field width, so for "short" the bytes behind the text must match
        // the description too, not just the five letters.
        EXPECT_EQ(std::memcmp(bytes + 84, devices[i].model, 32), 0) << i;
        EXPECT_EQ(std::memcmp(bytes + 196, devices[i].serial, 16), 0) << i;
    }
}

TEST_F(Enumeration, ListsAtMost256Devices) {
    std::vector<MvSimDevice> devices;
    // Serials run from S0 to S299, so a serial equals its index and shows which devices survive
    // the cut.
    for (int i = 0; i < 300; ++i) devices.push_back(device("M", "S" + std::to_string(i)));
    // Setting 300 devices succeeds; the limit applies when they are listed. A device file differs,
    // as one with 257 cameras is refused outright.
    ASSERT_EQ(MvSim_SetDevices(devices.data(), 300), MV_OK);
    const MvDeviceInfoList l = list();
    EXPECT_EQ(l.nDeviceNum, 256u);
    // The last slot holding S255 shows that the first 256 devices are kept in order and the tail
    // is dropped.
    EXPECT_EQ(serialOf(l.pDeviceInfo[255]), "S255");
}

// Changes nothing but the clock of an otherwise ordinary description, so a refusal can be put down
// to that value.
MvSimDevice clocked(double pixelClock) {
    MvSimDevice d = device("M", "S");
    d.pixelClock = pixelClock;
    return d;
}

// Takes both ranges together, so a case that inverts one of them has to pass a valid pair for the
// other, such as gain 0 to 24 beside an exposure of 2000000 to 1000000.
MvSimDevice ranged(float exposureMin, float exposureMax, float gainMin, float gainMax) {
    MvSimDevice d = device("M", "S");
    d.exposureMin = exposureMin;
    d.exposureMax = exposureMax;
    d.gainMin = gainMin;
    d.gainMax = gainMax;
    return d;
}

TEST_F(Enumeration, UnusableDescriptionsAreRefusedAndTheListKept) {
    struct Case {
        const char* name;
        std::vector<MvSimDevice> d;
    };
    // Each entry spoils one property of a description. The sizes probe both ends of the range: 0
    // lies just below the smallest value allowed and 65536 just above the largest, 65535.
    const Case cases[] = {
        {"transport", {device("M", "S", 2)}},
        {"width 0", {device("M", "S", 1, 0, 8)}},
        {"height 65536", {device("M", "S", 1, 8, 65536)}},
        {"pixel type", {device("M", "S", 1, 8, 8, 0x01100025)}},
        {"frame rate", {device("M", "S", 1, 8, 8, MV_PIXEL_MONO8, -1)}},
        {"negative pixel clock", {clocked(-1)}},
        {"infinite pixel clock", {clocked(HUGE_VAL)}},
        // Every value would be refused.
        {"exposure minimum above maximum", {ranged(2000000, 1000000, 0, 24)}},
        {"gain minimum above maximum", {ranged(15, 1000000, 30, 24)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MvSim_SetDevices(c.d.data(), static_cast<uint32_t>(c.d.size())),
                  MVSIM_E_PARAMETER)
            << c.name;
        // The two built-in cameras are still listed after a refusal. Had the one-entry list been
        // taken over, even in part, the count would not be 2, and the next case would start from a
        // different state.
        EXPECT_EQ(list().nDeviceNum, 2u) << c.name;
    }
    // Still usable: a range of one value, a bound that is not a number (it bounds nothing), and
    // the same camera twice, as a real system lists a camera it sees on two interfaces (the
    // module's tests need that; a device file refuses it).
    const std::vector<MvSimDevice> usable = {ranged(500, 500, NAN, -1), device("M", "S"),
                                             ranged(15, 1000000, 3, 3)};
    // Just the first two entries go in here, and both have model M and serial S, so this is the
    // duplicate case. The first also has a gain range from NAN to -1, which does not count as
    // inverted because comparisons with NAN are false.
    EXPECT_EQ(MvSim_SetDevices(usable.data(), 2), MV_OK);
    EXPECT_EQ(list().nDeviceNum, 2u);
    // The third entry is set alone: its gain range of 3 to 3 leaves one permitted value and is not
    // empty.
    EXPECT_EQ(MvSim_SetDevices(&usable[2], 1), MV_OK);
    EXPECT_EQ(list().nDeviceNum, 1u);
    // A null pointer is an error when the count promises an entry, but with count 0 it is a valid
    // way to remove all cameras, which the empty list afterwards confirms.
    EXPECT_EQ(MvSim_SetDevices(nullptr, 1), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_SetDevices(nullptr, 0), MV_OK);
    EXPECT_EQ(list().nDeviceNum, 0u);
}

// Catches records freed or moved while the host still holds them.
TEST_F(Enumeration, RecordsStayPutAndOutliveTheListWhileAHandleHoldsThem) {
    const MvDeviceInfoList first = list();
    const MvDeviceInfoList second = list();
    ASSERT_EQ(first.nDeviceNum, 2u);
    // Pointers are compared, not contents: listing again must hand out the same records, since a
    // host may still keep the addresses from an earlier call.
    EXPECT_EQ(first.pDeviceInfo[0], second.pDeviceInfo[0]);
    EXPECT_EQ(first.pDeviceInfo[1], second.pDeviceInfo[1]);

    void* h = nullptr;
    // The handle is made before the list is replaced, and it is what keeps record 0 alive from
    // here on. Record 1 has no handle, so it is not read again after the replacement.
    ASSERT_EQ(MV_CC_CreateHandle(&h, first.pDeviceInfo[0]), MV_OK);
    const MvSimDevice other = device("Other", "O1");
    ASSERT_EQ(MvSim_SetDevices(&other, 1), MV_OK);
    // Reads through the old pointer although the current list holds just "Other"; a freed or
    // reused record would show another serial or crash.
    EXPECT_EQ(serialOf(first.pDeviceInfo[0]), "SIM-GE-0001");
    EXPECT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);  // the handle keeps its device
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
}

TEST_F(Enumeration, CreateHandleTakesListedOrEqualRecordsOnly) {
    const MvDeviceInfoList l = list();
    MvDeviceInfo copy;
    // A byte copy has the same content at another address, as when a host stores records by value.
    // Entry 1 is the USB camera, on which the two altered copies below depend.
    std::memcpy(&copy, l.pDeviceInfo[1], sizeof(copy));
    MvDeviceInfo unknownSerial = copy;
    // The GigE member is used on a USB record because the texts lie at the GigE offsets for both
    // transports. The built-in serial starts with S, so X turns it into one that no camera has,
    // while model and transport still match.
    unknownSerial.SpecialInfo.stGigEInfo.chSerialNumber[0] = 'X';
    MvDeviceInfo otherTransport = copy;
    // Model and serial stay those of the USB camera, so a refusal shows that the transport is
    // compared as well.
    otherTransport.nTLayerType = MV_GIGE_DEVICE;

    // A marker address that is neither null nor a handle. Starting from null would not tell a call
    // that leaves the output alone from one that writes null to it.
    void* const untouched = &copy;
    struct Case {
        const char* name;
        const MvDeviceInfo* record;
        int result;
    };
    const Case cases[] = {{"listed record", l.pDeviceInfo[0], MV_OK},
                          {"equal copy", &copy, MV_OK},
                          {"unknown serial", &unknownSerial, MVSIM_E_PARAMETER},
                          {"other transport", &otherTransport, MVSIM_E_PARAMETER},
                          {"null record", nullptr, MVSIM_E_PARAMETER}};
    for (const Case& c : cases) {
        void* h = untouched;
        EXPECT_EQ(MV_CC_CreateHandle(&h, c.record), c.result) << c.name;
        if (c.result == MV_OK) {
            EXPECT_NE(h, nullptr) << c.name;
            EXPECT_NE(h, untouched) << c.name;
        } else {
            EXPECT_EQ(h, untouched) << c.name;
        }
    }
    EXPECT_EQ(MV_CC_CreateHandle(nullptr, l.pDeviceInfo[0]), MVSIM_E_PARAMETER);
    // The loop destroys no handle, so the two accepted records account for the 2. A refused call
    // that still opened a handle would raise the count.
    EXPECT_EQ(counters().openHandles, 2u);
}

// A record built by the host for a camera present but not listed yet is still found.
TEST_F(Enumeration, CreateHandleFindsCamerasNotYetListed) {
    MvDeviceInfo record;
    // Zeroing supplies the terminators: the copies below take 13 and 11 bytes, exactly the lengths
    // of the two texts without their closing zero. It also gives the remaining fields a defined
    // value.
    std::memset(&record, 0, sizeof(record));
    record.nTLayerType = MV_USB_DEVICE;
    std::memcpy(record.SpecialInfo.stGigEInfo.chModelName, "SimCam-U3640C", 13);
    std::memcpy(record.SpecialInfo.stGigEInfo.chSerialNumber, "SIM-U3-0002", 11);
    void* h = nullptr;
    // No list call comes before this one, so the lookup has to search the cameras present rather
    // than records already handed out.
    EXPECT_EQ(MV_CC_CreateHandle(&h, &record), MV_OK);
}

}  // namespace
}  // namespace standin
