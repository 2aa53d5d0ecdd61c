// Starting a camera in a trigger mode: which calls reach the camera object, in which order, and
// with which grab mode in place when IStartCamera reads it.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "contract/CameraSettings.h"
#include "host/HostCamera.h"
#include "tests/support/FakeCameraObject.h"

// Failures show the text, not its bytes (found by argument-dependent lookup).
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using lxcam::TriggerMode;

// Must produce the same text as IStartCamera above, or no case can match.
QString started(GrabMode mode) {
    return QStringLiteral("start(%1)").arg(int{mode});
}
QString snapped(GrabMode mode) {
    return QStringLiteral("snap(%1)").arg(int{mode});
}

TEST(StartInMode, SetsTheModeAndSnapsOnceBeforeASoftwareStart) {
    struct Case {
        const char* name;
        TriggerMode mode;
        bool grabbing;
        std::int32_t startAnswer;
        QStringList calls;
        bool started;
    };
    const std::vector<Case> cases = {
        {"free run", TriggerMode::FreeRun, false, 1, {started(GrabModeFreeRun)}, true},
        {"hardware", TriggerMode::Hardware, false, 1, {started(GrabModeHardwareTrigger)}, true},
        {"software",
         TriggerMode::Software,
         false,
         1,
         {snapped(GrabModeSoftwareTrigger), started(GrabModeSoftwareTrigger)},
         true},
        {"grabbing: stopped first",
         TriggerMode::Hardware,
         true,
         1,
         {QStringLiteral("stop"), started(GrabModeHardwareTrigger)},
         true},
        {"grabbing, software",
         TriggerMode::Software,
         true,
         1,
         {QStringLiteral("stop"), snapped(GrabModeSoftwareTrigger),
          started(GrabModeSoftwareTrigger)},
         true},
        {"refused: nothing undone",
         TriggerMode::FreeRun,
         false,
         0,
         {started(GrabModeFreeRun)},
         false},
    };
    for (const Case& c : cases) {
        CameraSettings settings;
        lxtest::FakeCameraObject camera(&settings);
        camera.m_bGrabbing = c.grabbing;
        camera.setStartAnswer(c.startAnswer);
        // A mode left from before, other than the one asked for.
        camera.m_eGrabMode =
            c.mode == TriggerMode::FreeRun ? GrabModeHardwareTrigger : GrabModeFreeRun;
        EXPECT_EQ(lxcam::startInMode(camera, c.mode), c.started) << c.name;
        EXPECT_EQ(camera.calls().join(QStringLiteral(", ")), c.calls.join(QStringLiteral(", ")))
            << c.name;
    }
}

}  // namespace
