#pragma once
// The tool tests' fixture that runs lxcam's commands in-process: a fresh stand-in before and
// after each test, and the module (LXCAM_MODULE_PATH) loaded as lxcam loads it. Base is
// ::testing::Test, or ::testing::TestWithParam<Row> for a table of named rows.

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "MvSimControl.h"
#include "host/CameraModule.h"

namespace lxtest {

template <typename Base = ::testing::Test>
class ModuleFixture : public Base {
protected:
    void SetUp() override {
        MvSim_Reset();
        QString error;
        m_module = lxcam::CameraModule::load(QStringLiteral(LXCAM_MODULE_PATH), &error);
        ASSERT_TRUE(m_module) << error.toStdString();
    }
    void TearDown() override { MvSim_Reset(); }
    std::unique_ptr<lxcam::CameraModule> m_module;
};

}  // namespace lxtest
