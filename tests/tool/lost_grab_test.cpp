// lxcam's grab command in-process on the simulated cameras, whose camera a test makes vanish
// mid-grab through the stand-in's control interface: the path a pulled cable takes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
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
using Clock = std::chrono::steady_clock;

struct LostRow {
    const char* name;
    const char* args;
};

void PrintTo(const LostRow& row, std::ostream* os) {
    *os << row.name;
}

using LostGrab = lxtest::ModuleFixture<::testing::TestWithParam<LostRow>>;

TEST_P(LostGrab, EndsAtOnceWithItsExitCodeAndTheFramesBeforeTheLoss) {
    const lxcam::ParsedArguments parsed = lxcam::parseArguments(
        QString::fromUtf8(GetParam().args).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    QString out, err;
    const lxcam::Output output{[&](const QString& t) { out += t; },
                               [&](const QString& t) { err += t; }};

    std::atomic<bool> vanished{false};
    Clock::time_point vanishedAt;
    std::thread cable([&] {
        const auto give_up = Clock::now() + 60s;
        MvSimCounters c{};
        do {
            std::this_thread::sleep_for(5ms);
            MvSim_GetCounters(&c);
        } while (c.framesDelivered < 5 && Clock::now() < give_up);
        vanishedAt = Clock::now();
        MvSim_VanishDevice("SIM-GE-0001");
        vanished = true;
    });
    const lxcam::ExitCode code =
        lxcam::runGrab(parsed.options, *m_module, output, [] { return false; });
    const Clock::time_point returned = Clock::now();
    cable.join();

    ASSERT_TRUE(vanished);
    EXPECT_EQ(code, lxcam::ExitCameraLost) << err.toStdString();
    EXPECT_LT(returned - vanishedAt, 2s);
    const QJsonObject s = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_EQ(s.value(QStringLiteral("stopReason")).toString(), QStringLiteral("lost"));
    const double frames = s.value(QStringLiteral("frames")).toDouble();
    EXPECT_GE(frames, 5);
    EXPECT_EQ(s.value(QStringLiteral("lostAfterFrames")).toDouble(), frames);
    const double at = s.value(QStringLiteral("lostAtSeconds")).toDouble(-1);
    EXPECT_GE(at, 0);
    EXPECT_LE(at, s.value(QStringLiteral("elapsedSeconds")).toDouble() + 0.1);
    const QRegularExpression line(
        QStringLiteral("^lxcam: camera lost after %1 frames \\(\\d+\\.\\d\\d s into the grab\\)$")
            .arg(frames),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(err).hasMatch()) << err.toStdString();
}

// --seconds and --frames far beyond the loss: only the loss can end these runs in time.
INSTANTIATE_TEST_SUITE_P(
    Modes, LostGrab,
    ::testing::Values(LostRow{"FreeRun", "grab 1 --seconds 60 --json --no-progress"},
                      LostRow{"SoftwareTrigger",
                              "grab 1 --mode software --frames 100000 --json --no-progress"},
                      LostRow{"HardwareTrigger",
                              "grab 1 --mode hardware --line-rate 100 --frames 100000 --json "
                              "--no-progress"}),
    [](const ::testing::TestParamInfo<LostRow>& p) { return std::string(p.param.name); });

// The same setting up as a lost grab, on an untimed camera that takes every trigger however
// closely a busy machine lets them follow each other.
class IncompleteGrab : public LostGrab {
protected:
    void SetUp() override {
        LostGrab::SetUp();
        lxtest::setDevices({lxtest::simDevice("SimCam-Untimed", "SIM-UT-0001")});
    }
};

// The first two triggered frames stay incomplete (as packets lost on a GigE link leave them):
// they are counted as incomplete, never as missed triggers, and the run ends once every
// trigger was answered, without waiting for frames that will not come. Before: exit 7 after the
// timeout, the incomplete frames shown as missed triggers.
TEST_P(IncompleteGrab, CountsIncompleteFramesAsIncompleteOnly) {
    const lxcam::ParsedArguments parsed = lxcam::parseArguments(
        QString::fromUtf8(GetParam().args).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    ASSERT_EQ(MvSim_ScriptStreamFault("SIM-UT-0001", 2, 9, 0), MV_OK);
    QString out, err;
    const lxcam::Output output{[&](const QString& t) { out += t; },
                               [&](const QString& t) { err += t; }};
    const lxcam::ExitCode code =
        lxcam::runGrab(parsed.options, *m_module, output, [] { return false; });
    EXPECT_EQ(code, lxcam::ExitOk) << err.toStdString() << out.toStdString();
    const QJsonObject s = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_EQ(s.value(QStringLiteral("stopReason")).toString(), QStringLiteral("frames"));
    EXPECT_EQ(s.value(QStringLiteral("triggersSent")).toDouble(), 10);
    EXPECT_EQ(s.value(QStringLiteral("frames")).toDouble(), 8);
    EXPECT_EQ(s.value(QStringLiteral("missedTriggers")).toDouble(-1), 0);
    const QJsonObject stream = s.value(QStringLiteral("stream")).toObject();
    EXPECT_EQ(stream.value(QStringLiteral("incomplete")).toDouble(), 2);
    EXPECT_EQ(stream.value(QStringLiteral("missingPackets")).toDouble(), 18);
    EXPECT_TRUE(
        err.contains(QStringLiteral("lxcam: 2 of the 10 triggers brought an incomplete "
                                    "frame, which the SDK does not deliver\n")))
        << err.toStdString();
}

// A timeout far beyond the run: waiting for a frame that will not come would show as exit 7.
INSTANTIATE_TEST_SUITE_P(
    Modes, IncompleteGrab,
    ::testing::Values(
        LostRow{"SoftwareEachAfterItsAnswer",
                "grab 1 --mode software --frames 10 --timeout 60000 --json --no-progress"},
        LostRow{"SoftwareAtARate",
                "grab 1 --mode software --trigger-rate 20 --frames 10 "
                "--timeout 60000 --json --no-progress"},
        LostRow{"HardwareLinePulses",
                "grab 1 --mode hardware --line-rate 20 --frames 10 "
                "--timeout 60000 --json --no-progress"}),
    [](const ::testing::TestParamInfo<LostRow>& p) { return std::string(p.param.name); });

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString error;
    if (!lxcam::installMessageLog(false, QString(), &error))  // the module's lines, hidden
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
