// lxcam's grab of several simulated cameras on one trigger line, in-process: every set
// complete when all keep up, the misses of a camera too slow for the line named per trigger,
// a camera lost mid-grab named while the others are stopped and closed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "MvSimControl.h"
#include "host/CameraModule.h"
#include "host/MessageLog.h"
#include "lxcam/Commands.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/SimControl.h"

namespace {

using namespace std::chrono_literals;

// Untimed (every pulse taken) unless given a pixel clock.
MvSimDevice camera(const char* serial, const char* line, double pixelClock = 0) {
    MvSimDevice d = lxtest::simDevice("StationCam", serial);
    std::memcpy(d.triggerLine, line, strnlen(line, sizeof(d.triggerLine)));
    d.pixelClock = pixelClock;
    return d;
}

struct ToolRun {
    lxcam::ExitCode code;
    QString out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    QJsonObject station() const { return json().value(QStringLiteral("station")).toObject(); }
    QJsonArray cameras() const { return json().value(QStringLiteral("cameras")).toArray(); }
};

class StationGrab : public lxtest::ModuleFixture<> {
protected:
    ToolRun grab(const char* args) {
        return grab(QString::fromUtf8(args).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    ToolRun grab(const QStringList& args) {
        const lxcam::ParsedArguments parsed = lxcam::parseArguments(args);
        EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
        ToolRun r{lxcam::ExitOk, {}, {}};
        const lxcam::Output output{[&](const QString& t) { r.out += t; },
                                   [&](const QString& t) { r.err += t; }};
        r.code = lxcam::runGrab(parsed.options, *m_module, output, [] { return false; });
        return r;
    }
};

QStringList stopReasons(const ToolRun& r) {
    QStringList reasons;
    for (const QJsonValue c : r.cameras())
        reasons << c.toObject().value(QStringLiteral("stopReason")).toString();
    return reasons;
}

// A camera that takes its first trigger and then reads out for longer than any test runs.
MvSimDevice deafCamera(const char* serial, const char* line) {
    return camera(serial, line, 1e-3);
}

struct KeepUpRow {
    const char* name;
    const char* args;
    const char* line;  // the cameras' trigger line; empty: a line of its own each
};

class StationKeepsUp : public StationGrab, public ::testing::WithParamInterface<KeepUpRow> {};

// Three cameras that take every trigger: every set complete, each camera with its own summary.
TEST_P(StationKeepsUp, EverySetIsComplete) {
    const char* line = GetParam().line;
    lxtest::setDevices({camera("A", line), camera("B", line), camera("C", line)});
    const ToolRun r = grab(GetParam().args);
    ASSERT_EQ(r.code, lxcam::ExitOk) << r.err.toStdString() << r.out.toStdString();
    const QJsonObject s = r.station();
    EXPECT_EQ(s.value(QStringLiteral("cameras")).toInt(), 3);
    EXPECT_EQ(s.value(QStringLiteral("triggers")).toDouble(), 12);
    EXPECT_EQ(s.value(QStringLiteral("completeSets")).toDouble(), 12);
    EXPECT_EQ(s.value(QStringLiteral("incompleteSets")).toDouble(), 0);
    EXPECT_TRUE(s.value(QStringLiteral("firstIncompleteSets")).toArray().isEmpty());
    EXPECT_TRUE(s.value(QStringLiteral("spreadMs")).isObject());
    EXPECT_TRUE(s.value(QStringLiteral("lostCamera")).isNull());
    EXPECT_EQ(s.value(QStringLiteral("stopReason")).toString(), QStringLiteral("frames"));
    const QJsonArray cameras = r.cameras();
    ASSERT_EQ(cameras.size(), 3);
    const char* keys[] = {"StationCam A", "StationCam C", "StationCam B"};  // as given
    for (int i = 0; i < 3; ++i) {
        const QJsonObject c = cameras[i].toObject();
        EXPECT_EQ(c.value(QStringLiteral("camera")).toString(), QLatin1String(keys[i]));
        EXPECT_EQ(c.value(QStringLiteral("frames")).toDouble(), 12);
        EXPECT_EQ(c.value(QStringLiteral("triggersSent")).toDouble(), 12);
        EXPECT_EQ(c.value(QStringLiteral("stopReason")).toString(), QStringLiteral("frames"));
    }
    EXPECT_EQ(MvSim_HasLine0("A"), 1);
    MvSimCounters counters{};
    MvSim_GetCounters(&counters);
    EXPECT_EQ(counters.openHandles, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StationKeepsUp,
    ::testing::Values(
        KeepUpRow{"LinePulses",
                  "grab 1 3 2 --mode hardware --line-rate 200 --frames 12 --json --no-progress",
                  "part"},
        // Each camera on a line of its own gets a pulse of its own in every round.
        KeepUpRow{"OwnLines",
                  "grab 1 3 2 --mode hardware --line-rate 200 --frames 12 --json --no-progress",
                  ""},
        KeepUpRow{"SoftwareRounds", "grab 1 3 2 --mode software --frames 12 --json --no-progress",
                  "part"},
        KeepUpRow{"SoftwareAtARate",
                  "grab 1 3 2 --mode software --trigger-rate 200 --frames 12 --json "
                  "--no-progress",
                  "part"}),
    [](const ::testing::TestParamInfo<KeepUpRow>& p) { return std::string(p.param.name); });

// A camera busy for a second per frame, on a line pulsed at 50 Hz: it answers the first pulse
// and misses the others, each named by its number; the other two answer every one. Exit 7.
TEST_F(StationGrab, ACameraTooSlowForTheLineIsNamedForEachTriggerItMissed) {
    lxtest::setDevices({camera("A", "part"), camera("SLOW", "part", 250e6), camera("C", "part")});
    const ToolRun r = grab(
        "grab 1 2 3 --mode hardware --line-rate 50 --frames 10 --exposure 1000000 --timeout 5000 "
        "--json --no-progress");
    EXPECT_EQ(r.code, lxcam::ExitNoFrame) << r.err.toStdString();
    const QJsonObject s = r.station();
    EXPECT_EQ(s.value(QStringLiteral("triggers")).toDouble(), 10);
    EXPECT_EQ(s.value(QStringLiteral("completeSets")).toDouble(), 1);
    EXPECT_EQ(s.value(QStringLiteral("incompleteSets")).toDouble(), 9);
    const QJsonArray shown = s.value(QStringLiteral("firstIncompleteSets")).toArray();
    ASSERT_EQ(shown.size(), 9);
    for (int i = 0; i < 9; ++i) {
        const QJsonObject set = shown[i].toObject();
        EXPECT_EQ(set.value(QStringLiteral("trigger")).toDouble(), i + 2);
        EXPECT_EQ(set.value(QStringLiteral("missing")).toArray(),
                  QJsonArray{QStringLiteral("StationCam SLOW")});
    }
    EXPECT_EQ(r.cameras()[1].toObject().value(QStringLiteral("missedTriggers")).toDouble(), 9);
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("lxcam: 9 of the 10 triggers did not bring a frame from every camera\n")))
        << r.err.toStdString();

    const ToolRun text = grab(
        "grab 1 2 --mode hardware --line-rate 50 --frames 3 --exposure 1000000 --timeout 5000 "
        "--no-progress");
    EXPECT_TRUE(
        text.out.contains(QStringLiteral("station    2 cameras, 3 triggers\n"
                                         "sets       1 complete, 2 incomplete\n"
                                         "incomplete trigger 2: StationCam SLOW missed it\n"
                                         "incomplete trigger 3: StationCam SLOW missed it\n")))
        << text.out.toStdString();
}

// A camera busy for half a second per frame misses the pulses in that time and answers the first
// after it, which comes at least 0.78 s into 40 pulses at 50 Hz: its second frame names that
// pulse and joins its set, where the order of arrival would put it into set 2.
TEST_F(StationGrab, AFrameAfterMissedTriggersJoinsTheSetOfItsOwnTrigger) {
    lxtest::setDevices({camera("A", "part"), camera("SLOW", "part", 250e6)});
    const ToolRun r = grab(
        "grab 1 2 --mode hardware --line-rate 50 --frames 40 --exposure 500000 --timeout 1000 "
        "--json --no-progress");
    EXPECT_EQ(r.code, lxcam::ExitNoFrame) << r.err.toStdString();
    const QJsonObject s = r.station();
    const double slowFrames = r.cameras()[1].toObject().value(QStringLiteral("frames")).toDouble();
    ASSERT_GE(slowFrames, 2);
    EXPECT_EQ(s.value(QStringLiteral("completeSets")).toDouble(), slowFrames);
    EXPECT_EQ(s.value(QStringLiteral("incompleteSets")).toDouble(), 40 - slowFrames);
    const QJsonObject first =
        s.value(QStringLiteral("firstIncompleteSets")).toArray()[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("trigger")).toDouble(), 2);
    EXPECT_EQ(first.value(QStringLiteral("missing")).toArray(),
              QJsonArray{QStringLiteral("StationCam SLOW")});
}

// The camera that vanishes ends the grab at once with 9 and its name; every camera is stopped
// and closed.
TEST_F(StationGrab, ALostCameraIsNamedAndTheOthersAreClosed) {
    lxtest::setDevices({camera("A", "part"), camera("GONE", "part"), camera("C", "part")});
    std::thread cable([] {
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        MvSimCounters c{};
        do {
            std::this_thread::sleep_for(5ms);
            MvSim_GetCounters(&c);
        } while (c.framesDelivered < 30 && std::chrono::steady_clock::now() < giveUp);
        MvSim_VanishDevice("GONE");
    });
    const ToolRun r =
        grab("grab 1 2 3 --mode hardware --line-rate 100 --frames 100000 --json --no-progress");
    cable.join();
    EXPECT_EQ(r.code, lxcam::ExitCameraLost) << r.err.toStdString();
    EXPECT_EQ(r.station().value(QStringLiteral("lostCamera")).toString(),
              QStringLiteral("StationCam GONE"));
    EXPECT_EQ(r.station().value(QStringLiteral("stopReason")).toString(), QStringLiteral("lost"));
    // Each camera its own reason: the others stopped with the station, they were not lost.
    EXPECT_EQ(stopReasons(r), (QStringList{QStringLiteral("station"), QStringLiteral("lost"),
                                           QStringLiteral("station")}));
    EXPECT_TRUE(r.err.contains(QStringLiteral("lxcam: StationCam GONE: camera lost after ")))
        << r.err.toStdString();
    for (const char* serial : {"A", "C"}) {
        MvSimDeviceState state{};
        ASSERT_EQ(MvSim_GetDeviceState(serial, &state), MV_OK);
        EXPECT_EQ(state.open, 0u) << serial;
        EXPECT_EQ(state.lost, 0u) << serial;
    }
    MvSimCounters counters{};
    MvSim_GetCounters(&counters);
    EXPECT_EQ(counters.openHandles, 0u);
}

// Free run: each camera grabs its frames by itself; the station has no triggers and no sets.
TEST_F(StationGrab, FreeRunGrabsEveryCameraWithoutSets) {
    lxtest::setDevices({camera("A", "part"), camera("B", "")});
    const ToolRun r = grab("grab 2 1 --frames 7 --json --no-progress");
    ASSERT_EQ(r.code, lxcam::ExitOk) << r.err.toStdString();
    const QJsonObject s = r.station();
    EXPECT_EQ(s.value(QStringLiteral("cameras")).toInt(), 2);
    EXPECT_TRUE(s.value(QStringLiteral("triggers")).isNull());
    EXPECT_TRUE(s.value(QStringLiteral("completeSets")).isNull());
    for (const QJsonValue c : r.cameras()) {
        EXPECT_EQ(c.toObject().value(QStringLiteral("frames")).toDouble(), 7);
        EXPECT_TRUE(c.toObject().value(QStringLiteral("triggersSent")).isNull());
    }
    const ToolRun text = grab("grab 2 1 --frames 2 --no-progress");
    EXPECT_TRUE(text.out.startsWith(QStringLiteral("camera     StationCam B (HIK(140))\n")))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("\ncamera     StationCam A (HIK(140))\n")));
    EXPECT_TRUE(text.out.endsWith(QStringLiteral("\nstation    2 cameras\n")))
        << text.out.toStdString();
}

// A camera that owes its frame for the timeout ends the run with its own reason, timeout; the
// one that answered stopped with the station, whose reason is the timeout.
TEST_F(StationGrab, OnlyTheCameraThatOwesAFrameTimesOut) {
    lxtest::setDevices({camera("A", "part"), deafCamera("DEAF", "part")});
    const ToolRun r =
        grab("grab 1 2 --mode software --frames 5 --timeout 300 --json --no-progress");
    EXPECT_EQ(r.code, lxcam::ExitNoFrame) << r.err.toStdString();
    EXPECT_EQ(r.station().value(QStringLiteral("stopReason")).toString(),
              QStringLiteral("timeout"));
    EXPECT_EQ(stopReasons(r), (QStringList{QStringLiteral("station"), QStringLiteral("timeout")}));
}

// Free run until the time is up, one camera still reading out its first frame: the run met its
// plan, and the camera that sent nothing is named in a line of its own.
TEST_F(StationGrab, ACameraThatSentNothingIsNamed) {
    lxtest::setDevices({camera("A", ""), deafCamera("DEAF", "")});
    const ToolRun r = grab("grab 1 2 --seconds 0.3 --timeout 600000 --no-progress");
    EXPECT_EQ(r.code, lxcam::ExitNoFrame) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.split(QLatin1Char('\n'))
            .contains(QStringLiteral("lxcam: no frame from StationCam DEAF within the run")))
        << r.err.toStdString();
}

// A camera given twice under two names, or one that is not there, ends the run before any
// camera opens.
TEST_F(StationGrab, EveryCameraMustBeThereOnce) {
    lxtest::setDevices({camera("A", "part"), camera("B", "part")});
    MvSim_ClearJournal();
    const ToolRun twice = grab(
        QStringList{QStringLiteral("grab"), QStringLiteral("1"), QStringLiteral("StationCam A")});
    EXPECT_EQ(twice.code, lxcam::ExitUsage);
    EXPECT_EQ(twice.err, QStringLiteral("lxcam: the camera StationCam A is given twice\n"));
    const ToolRun missing = grab(QStringList{QStringLiteral("grab"), QStringLiteral("2"),
                                             QStringLiteral("9"), QStringLiteral("--json")});
    EXPECT_EQ(missing.code, lxcam::ExitNoCamera);
    EXPECT_EQ(missing.json().value(QStringLiteral("camera")).toString(), QStringLiteral("9"));
    for (const std::string& line : lxtest::journal())
        EXPECT_EQ(line.find("MV_CC_OpenDevice"), std::string::npos) << line;
}

// Between rounds at a slow rate every camera has answered and owes nothing: waiting for the next
// round longer than the timeout is no timeout.
TEST_F(StationGrab, WaitingForTheNextRoundIsNoTimeout) {
    lxtest::setDevices({camera("A", "part"), camera("B", "part")});
    const ToolRun r = grab(
        "grab 1 2 --mode software --trigger-rate 0.1 --frames 2 --timeout 6000 --json "
        "--no-progress");
    EXPECT_EQ(r.code, lxcam::ExitOk) << r.err.toStdString();
    EXPECT_EQ(r.station().value(QStringLiteral("completeSets")).toDouble(), 2);
}

// A property a camera refuses is named with the camera; the grab runs and ends with 8.
TEST_F(StationGrab, ARefusedPropertyNamesTheCameraAndEndsWithItsCode) {
    lxtest::setDevices({camera("A", "part"), camera("B", "part")});
    const ToolRun r = grab("grab 1 2 --frames 3 --exposure 5 --no-progress");
    EXPECT_EQ(r.code, lxcam::ExitPropertyRefused) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("lxcam: the camera StationCam A refused exposure 5\n")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("property   exposure 5 REFUSED by the camera\n")));
    EXPECT_EQ(grab("grab 1 2 --frames 3 --exposure 50 --no-progress").code, lxcam::ExitOk);
}

// One camera given: the grab of today, not a station (no "station" part).
TEST_F(StationGrab, OneCameraIsAnOrdinaryGrab) {
    lxtest::setDevices({camera("A", "part"), camera("B", "part")});
    const ToolRun r =
        grab("grab 1 --mode hardware --line-rate 200 --frames 3 --json --no-progress");
    ASSERT_EQ(r.code, lxcam::ExitOk) << r.err.toStdString();
    EXPECT_FALSE(r.json().contains(QStringLiteral("station")));
    EXPECT_EQ(r.json().value(QStringLiteral("frames")).toDouble(), 3);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString error;
    if (!lxcam::installMessageLog(false, QString(), &error))  // the module's lines, hidden
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
