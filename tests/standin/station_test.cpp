// Cameras wired to shared trigger lines through the C interface: a pulse on a line reaches
// every open camera on it and no other, each frame carries the number of the pulse it answers
// in its stamp, the line's state can be asked for, and the device file names the lines.

#include <cstring>
#include <fstream>
#include <map>

#include "StandInFixture.h"

namespace standin {
namespace {

// The trigger number a frame of 64 x 8 Mono8 carries in pixels 32 .. 63 of row 0.
uint32_t triggerStamp(const Frame& f) {
    return lxtest::frameStamp(f.copy.data() + 32, f.width - 32, 1);
}

struct Opened {
    void* handle;
    Collector* frames;
};

class StationTest : public StandInTest {
protected:
    // Opens every listed camera by serial, with its trigger on line 0, grabbing.
    std::map<std::string, Opened> openAll() {
        std::map<std::string, Opened> opened;
        const MvDeviceInfoList l = list();
        for (uint32_t i = 0; i < l.nDeviceNum; ++i) {
            void* h = nullptr;
            EXPECT_EQ(MV_CC_CreateHandle(&h, l.pDeviceInfo[i]), MV_OK);
            EXPECT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);
            EXPECT_EQ(MV_CC_SetEnumValue(h, "TriggerSource", 0), MV_OK);
            EXPECT_EQ(MV_CC_SetEnumValue(h, "TriggerMode", 1), MV_OK);
            Collector& c = collector();
            c.keepCopies = true;
            grab(h, c);
            opened[serialOf(l.pDeviceInfo[i])] = {h, &c};
        }
        return opened;
    }
    static std::vector<uint32_t> triggersOf(const Opened& o) {
        std::vector<uint32_t> t;
        for (const Frame& f : o.frames->frames()) t.push_back(triggerStamp(f));
        return t;
    }
};

// Into a record full of other bytes, so that a name the call leaves unterminated shows (it
// is then cut at its field's end, and the check fails).
MvSimTriggerLine lineOf(const char* serial) {
    MvSimTriggerLine line;
    std::memset(&line, 0xA5, sizeof line);
    EXPECT_EQ(MvSim_GetTriggerLine(serial, &line), MV_OK) << serial;
    EXPECT_NE(std::memchr(line.name, '\0', sizeof line.name), nullptr) << serial;
    line.name[sizeof line.name - 1] = '\0';
    return line;
}

MvSimDevice onLine(MvSimDevice d, const std::string& line) {
    std::memcpy(d.triggerLine, line.data(), std::min(line.size(), sizeof(d.triggerLine)));
    return d;
}

TEST_F(StationTest, APulseReachesEveryOpenCameraOnItsLineAndNoOther) {
    const std::string full(32, 'L');  // a name that fills its field, without a terminating zero
    lxtest::setDevices({onLine(device("M", "A"), full), onLine(device("M", "B"), full),
                        device("M", "OWN"), onLine(device("M", "CLOSED"), full)});
    auto opened = openAll();
    ASSERT_EQ(MV_CC_DestroyHandle(opened["CLOSED"].handle), MV_OK);
    const uint64_t received = counters().triggersReceived;

    MvSim_PulseLine0("A");  // the line A is wired to, so B too (CLOSED is no longer open)
    ASSERT_TRUE(opened["A"].frames->waitFor(1));
    ASSERT_TRUE(opened["B"].frames->waitFor(1));
    MvSim_PulseLine0("OWN");  // a line of its own
    ASSERT_TRUE(opened["OWN"].frames->waitFor(1));
    MvSim_PulseLine0(nullptr);  // every line once
    for (const char* s : {"A", "B", "OWN"}) ASSERT_TRUE(opened[s].frames->waitFor(2));

    EXPECT_EQ(triggersOf(opened["A"]), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(triggersOf(opened["B"]), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(triggersOf(opened["OWN"]), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(opened["CLOSED"].frames->count(), 0u);
    EXPECT_EQ(counters().triggersReceived - received, 2u + 1u + 3u);

    const MvSimTriggerLine shared = lineOf("B");
    EXPECT_EQ(std::string(shared.name), full);
    EXPECT_EQ(shared.pulses, 2u);
    EXPECT_EQ(shared.openDevices, 2u);
    const MvSimTriggerLine own = lineOf("OWN");
    EXPECT_EQ(std::string(own.name), "");
    EXPECT_EQ(own.pulses, 2u);
    EXPECT_EQ(own.openDevices, 1u);

    MvSimTriggerLine unused{};
    EXPECT_EQ(MvSim_GetTriggerLine("NOBODY", &unused), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_GetTriggerLine(nullptr, &unused), MVSIM_E_PARAMETER);
    EXPECT_EQ(MvSim_GetTriggerLine("A", nullptr), MVSIM_E_PARAMETER);
}

// A closed camera is no longer on the line: the others go on getting its pulses. The line's
// numbers go on too, and a new device list starts its lines from 1.
TEST_F(StationTest, ACameraLeavesItsLineWhenItsHandleGoes) {
    lxtest::setDevices({onLine(device("M", "A"), "station"), onLine(device("M", "B"), "station")});
    auto opened = openAll();
    MvSim_PulseLine0("A");
    // Both frames of the first pulse in before A's handle goes: a frame still on its way
    // would reach a closed gate instead.
    ASSERT_TRUE(opened["A"].frames->waitFor(1));
    ASSERT_TRUE(opened["B"].frames->waitFor(1));
    ASSERT_EQ(MV_CC_DestroyHandle(opened["A"].handle), MV_OK);
    EXPECT_EQ(lineOf("A").openDevices, 1u);
    const uint64_t received = counters().triggersReceived;
    MvSim_PulseLine0("A");
    ASSERT_TRUE(opened["B"].frames->waitFor(2));
    EXPECT_EQ(triggersOf(opened["B"]), (std::vector<uint32_t>{1, 2}));
    // The second pulse was taken by B alone, the handle that went delivered none after it.
    EXPECT_EQ(counters().triggersReceived - received, 1u);
    EXPECT_EQ(opened["A"].frames->count(), 1u);
    ASSERT_EQ(MV_CC_DestroyHandle(opened["B"].handle), MV_OK);
    lxtest::setDevices({onLine(device("M", "A"), "station")});
    EXPECT_EQ(lineOf("A").pulses, 0u);
}

// A timed camera busy with the frame of one pulse misses the next and counts it in its own
// stream's figures.
TEST_F(StationTest, ABusyCameraCountsThePulsesItMissed) {
    MvSimDevice slow = onLine(device("M", "SLOW"), "station");
    slow.pixelClock = 1e6;
    lxtest::setDevices({slow, onLine(device("M", "FAST"), "station")});
    auto opened = openAll();
    ASSERT_EQ(MV_CC_SetExposureTime(opened["SLOW"].handle, 1000000), MV_OK);  // a second a frame
    MvSim_PulseLine0(nullptr);
    MvSim_PulseLine0(nullptr);
    ASSERT_TRUE(opened["FAST"].frames->waitFor(2));
    ASSERT_TRUE(opened["SLOW"].frames->waitFor(1));
    MvSimStreamStats stats{};
    ASSERT_EQ(MvSim_GetStreamStats(opened["SLOW"].handle, &stats), MV_OK);
    EXPECT_EQ(stats.triggersMissed, 1u);
    ASSERT_EQ(MvSim_GetStreamStats(opened["FAST"].handle, &stats), MV_OK);
    EXPECT_EQ(stats.triggersMissed, 0u);
    EXPECT_EQ(triggersOf(opened["SLOW"]), (std::vector<uint32_t>{1}));
}

// Only a frame that answers a trigger carries its number: once the camera runs free again,
// pixels 32 .. 63 of row 0 hold the pattern (a gradient, one level per pixel) in every slot.
TEST_F(StationTest, FreeRunningFramesAfterTriggeredOnesCarryThePatternThere) {
    lxtest::setDevices({onLine(device("M", "A"), "station")});
    auto opened = openAll();
    Opened& a = opened["A"];
    for (size_t i = 1; i <= 10; ++i) {  // more than the pool's slots
        MvSim_PulseLine0("A");
        ASSERT_TRUE(a.frames->waitFor(i));
    }
    ASSERT_EQ(MV_CC_SetEnumValue(a.handle, "TriggerMode", 0), MV_OK);
    ASSERT_TRUE(a.frames->waitFor(30));
    const std::vector<Frame> frames = a.frames->frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        if (i < 10) {
            EXPECT_EQ(triggerStamp(f), i + 1);
            continue;
        }
        for (uint32_t x = 33; x < 64; ++x) {
            ASSERT_EQ(static_cast<unsigned char>(f.copy[x] - f.copy[x - 1]), 1u)
                << "frame " << f.number << " pixel " << x;
        }
    }
}

TEST_F(StationTest, TheDeviceFileNamesTheLines) {
    const TempFolder folder;
    const std::string path = folder.path("station.ini");
    const std::string camera = "transport = gige\nwidth = 64\nheight = 8\npixel_type = mono8\n";
    struct Row {
        const char* name;
        std::string file;
        std::string error;  // empty: used
    } rows[] = {
        {"two on one line, one alone",
         "[camera]\nmodel = M\nserial = A\ntrigger_line = part sensor\n" + camera +
             "[camera]\nmodel = M\nserial = B\nTrigger_Line =  part sensor \n" + camera +
             "[camera]\nmodel = M\nserial = C\ntrigger_line =\n" + camera,
         ""},
        {"too long",
         "[camera]\nmodel = M\nserial = A\ntrigger_line = " + std::string(33, 'x') + "\n" + camera,
         "line 4, key trigger_line: is longer than 32 bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(path) << row.file;
        setenv("MVSIM_DEVICES", path.c_str(), 1);
        MvSim_Reset();
        char error[256];
        MvSim_DeviceFileError(error, sizeof(error));
        if (!row.error.empty()) {
            EXPECT_EQ(std::string(error), "MVSIM_DEVICES=" + path + ": " + row.error);
            continue;
        }
        EXPECT_EQ(std::string(error), "");
        EXPECT_EQ(std::string(lineOf("A").name), "part sensor");
        EXPECT_EQ(std::string(lineOf("B").name), "part sensor");
        EXPECT_EQ(std::string(lineOf("C").name), "");
        auto opened = openAll();
        MvSim_PulseLine0("B");
        ASSERT_TRUE(opened["A"].frames->waitFor(1));
        EXPECT_EQ(lineOf("C").pulses, 0u);
    }
    unsetenv("MVSIM_DEVICES");
    MvSim_Reset();
}

}  // namespace
}  // namespace standin
