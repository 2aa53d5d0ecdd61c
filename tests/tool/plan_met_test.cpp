// lxcam's grab command in-process on the simulated cameras: a run that met its plan (its
// frames, its seconds) ends as planned even when the camera is lost while lxcam stops it.
// The camera vanishes from inside the module's warning about a refused stop, the one moment
// after the grab loop and before the close.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <memory>

#include "MvSimControl.h"
#include "host/CameraModule.h"
#include "lxcam/Commands.h"
#include "tests/support/ModuleFixture.h"

namespace {

std::atomic<bool> g_vanishOnRefusedStop{false};
std::atomic<bool> g_vanished{false};

// The module's lines are not shown; the refused stop takes the camera away.
void vanishOnRefusedStop(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (g_vanishOnRefusedStop && message.contains(QLatin1String("Error: StopGrabbing failed"))) {
        MvSim_VanishDevice("SIM-GE-0001");
        g_vanished = true;
    }
}

struct PlanRow {
    const char* name;
    const char* args;
    const char* stopReason;
};

void PrintTo(const PlanRow& row, std::ostream* os) {
    *os << row.name;
}

class PlanMet : public lxtest::ModuleFixture<::testing::TestWithParam<PlanRow>> {
protected:
    void SetUp() override {
        g_vanished = false;
        ModuleFixture::SetUp();
    }
    void TearDown() override {
        g_vanishOnRefusedStop = false;
        ModuleFixture::TearDown();
    }
};

TEST_P(PlanMet, ALossWhileStoppingDoesNotUndoIt) {
    const lxcam::ParsedArguments parsed = lxcam::parseArguments(
        QString::fromUtf8(GetParam().args).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    QString out, err;
    const lxcam::Output output{[&](const QString& t) { out += t; },
                               [&](const QString& t) { err += t; }};

    MvSim_ScriptResult("MV_CC_StopGrabbing", 1, MVSIM_E_SCRIPTED);
    g_vanishOnRefusedStop = true;
    const lxcam::ExitCode code =
        lxcam::runGrab(parsed.options, *m_module, output, [] { return false; });
    g_vanishOnRefusedStop = false;

    // The camera was lost while open, so the stand-in keeps the loss after the close.
    ASSERT_TRUE(g_vanished) << "the stop was not refused";
    MvSimDeviceState state{};
    ASSERT_EQ(MvSim_GetDeviceState("SIM-GE-0001", &state), MV_OK);
    ASSERT_EQ(state.lost, 1u);

    EXPECT_EQ(code, lxcam::ExitOk) << err.toStdString();
    const QJsonObject s = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_EQ(s.value(QStringLiteral("stopReason")).toString().toStdString(),
              GetParam().stopReason);
    EXPECT_TRUE(s.value(QStringLiteral("lostAfterFrames")).isNull());
    EXPECT_TRUE(s.value(QStringLiteral("lostAtSeconds")).isNull());
    EXPECT_FALSE(err.contains(QLatin1String("camera lost"))) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlanMet,
    ::testing::Values(PlanRow{"Frames", "grab 1 --frames 5 --json --no-progress", "frames"},
                      PlanRow{"SoftwareTriggerFrames",
                              "grab 1 --mode software --frames 3 --json --no-progress", "frames"},
                      PlanRow{"Seconds", "grab 1 --seconds 2 --json --no-progress", "seconds"}),
    [](const ::testing::TestParamInfo<PlanRow>& p) { return std::string(p.param.name); });

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(vanishOnRefusedStop);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
