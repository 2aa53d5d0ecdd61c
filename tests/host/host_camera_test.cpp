// Starting a camera in a trigger mode: which calls reach the camera object, in which order, and
// with which grab mode in place when IStartCamera reads it.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "CameraSettings.h"
#include "HostCamera.h"
#include "ICameraObject.h"

// Failures show the text, not its bytes (found by argument-dependent lookup).
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using lxcam::TriggerMode;

// Records each call with the grab mode it found.
class RecordingCamera final : public ICameraObject {
public:
    // No callback is passed, since these tests deliver no frames. The grabbing flag belongs to the
    // base class, so it is assigned in the body and not in the initializer list.
    RecordingCamera(CameraSettings* settings, bool grabbing, std::int32_t startAnswer)
        : ICameraObject(settings, nullptr), m_startAnswer(startAnswer) {
        m_bGrabbing = grabbing;
    }
    std::int32_t IOpenCamera() override { return 1; }
    void ICloseCamera() override { calls << QStringLiteral("close"); }
    std::int32_t IStartCamera() override {
        // The mode is read at the moment of the call, so setting it too late shows up as a
        // different number in the text.
        calls << QStringLiteral("start(%1)").arg(int{m_eGrabMode});
        // Only the answer 1 counts as started; with any other the camera is left not grabbing.
        m_bGrabbing = m_startAnswer == 1;
        return m_startAnswer;
    }
    void IStopCamera() override {
        calls << QStringLiteral("stop");
        m_bGrabbing = false;
    }
    void ISnapCamera() override { calls << QStringLiteral("snap(%1)").arg(int{m_eGrabMode}); }

    // In call order, which is what the test compares.
    QStringList calls;

private:
    std::int32_t m_startAnswer;
};

// Must produce the same text as IStartCamera above, or no case can match.
QString started(GrabMode mode) {
    return QStringLiteral("start(%1)").arg(int{mode});
}
QString snapped(GrabMode mode) {
    return QStringLiteral("snap(%1)").arg(int{mode});
}

// Each case runs startInMode on a recording camera and compares its return value and the full call
// sequence, so an extra, missing or reordered call fails.
TEST(StartInMode, SetsTheModeAndSnapsOnceBeforeASoftwareStart) {
    struct Case {
        const char* name;
        TriggerMode mode;
        bool grabbing;
        std::int32_t startAnswer;
        QStringList calls;
        bool started;
    };
    // The software cases expect the snap before the start, both already in software mode. In the
    // refused case the camera answers 0, and the list ends at the start: no stop or close may
    // follow.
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
        // A new camera per case begins with an empty call list. The settings are declared first so
        // that they outlive the camera that was given their address.
        RecordingCamera camera(&settings, c.grabbing, c.startAnswer);
        // A mode left from before, other than the one asked for.
        camera.m_eGrabMode =
            c.mode == TriggerMode::FreeRun ? GrabModeHardwareTrigger : GrabModeFreeRun;
        EXPECT_EQ(lxcam::startInMode(camera, c.mode), c.started) << c.name;
        // Joined into one string, a mismatch prints both sequences whole, such as "stop, start(n)"
        // with n the mode's number.
        EXPECT_EQ(camera.calls.join(QStringLiteral(", ")), c.calls.join(QStringLiteral(", ")))
            << c.name;
    }
}

}  // namespace
