#pragma once
// A CCameraHik on two simulated cameras, with the log captured and the journal cleared.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "contract/CameraSettings.h"
#include "hik/CCameraHik.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Sim.h"

namespace lxtest {

using Lines = std::vector<std::string>;

// Two devices: a GigE "ModelA SN1" and a USB "ModelB SN2".
class HikTest : public ::testing::Test {
protected:
    void SetUp() override {
        MvSim_Reset();
        setDevices({simDevice("ModelA", "SN1"),
                    simDevice("ModelB", "SN2", MVSIM_TRANSPORT_USB, 32, 16, MV_PIXEL_RGB8_PACKED)});
        settings.strCameraKey = QStringLiteral("ModelA SN1");
        camera = std::make_unique<CCameraHik>(&settings, &recorder);
    }
    void TearDown() override {
        camera.reset();
        MvSim_Reset();
    }

    // Opens ModelA SN1 and forgets what that wrote.
    void open() {
        ASSERT_EQ(camera->IOpenCamera(), 1);
        clearTraces();
    }
    void openAndGrab(GrabMode mode) {
        open();
        camera->m_eGrabMode = mode;
        ASSERT_EQ(camera->IStartCamera(), 1);
        clearTraces();
    }
    void clearTraces() {
        MvSim_ClearJournal();
        log.clear();
    }
    Lines logged() const { return log.linesWithoutFrames(); }

    CameraSettings settings;
    FrameCollector recorder;
    LogCapture log;
    std::unique_ptr<CCameraHik> camera;
};

// The calls IOpenCamera makes for a device whose record carries `serial`, as handle h<n>.
inline Lines openCalls(const std::string& serial, int n = 1) {
    const std::string h = "h" + std::to_string(n);
    return {"MV_CC_EnumDevices(5)",
            "MV_CC_CreateHandle(\"" + serial + "\")",
            "MV_CC_OpenDevice(" + h + ", 1, 0)",
            "MV_CC_RegisterImageCallBack(" + h + ", ptr, ptr)",
            "MV_CC_GetWidth(" + h + ")",
            "MV_CC_GetHeight(" + h + ")",
            "MV_CC_GetPixelFormat(" + h + ")"};
}

// A log line of the adapter: level, then the items as Qt streams them (a blank between items,
// QStrings quoted).
inline std::string line(const char* level, const std::string& text) {
    return std::string(level) + " " + text;
}

}  // namespace lxtest
