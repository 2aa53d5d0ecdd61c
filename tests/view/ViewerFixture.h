#pragma once

// The window tests' fixture: the module loaded once for the program, a window of its own for
// each test, and the stand-in reset around it (no camera handle may outlive the window).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <memory>

#include "host/CameraModule.h"
#include "lxcam-view/MainWindow.h"
#include "tests/support/SimControl.h"

namespace lxviewtest {

// Spins the event loop until done() holds or the (generous, loaded-machine) time passes.
inline bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

inline const lxcam::CameraModule& module() {
    static std::unique_ptr<lxcam::CameraModule> loaded = [] {
        QString error;
        auto m = lxcam::CameraModule::load(QStringLiteral(LXCAM_MODULE), &error);
        if (!m)
            ADD_FAILURE() << error.toStdString();
        return m;
    }();
    return *loaded;
}

// The module stays loaded; each window borrows it through a module object of its own.
inline std::unique_ptr<lxview::MainWindow> makeWindow() {
    QString error;
    auto m = lxcam::CameraModule::load(QStringLiteral(LXCAM_MODULE), &error);
    EXPECT_TRUE(m) << error.toStdString();
    auto window = std::make_unique<lxview::MainWindow>(std::move(m), error, 140);
    window->show();
    return window;
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)module();
        MvSim_Reset();
        MvSim_SetJournalEnabled(0);
    }
    void TearDown() override {
        window.reset();
        QTest::qWait(1);
        const MvSimCounters c = lxtest::counters();
        EXPECT_EQ(c.openHandles, 0u) << "a camera handle outlived the window";
        EXPECT_EQ(c.callbacksRunning, 0u);
        MvSim_Reset();
    }
    std::unique_ptr<lxview::MainWindow> window;
};

}  // namespace lxviewtest
