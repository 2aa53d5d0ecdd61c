// The module's entry points and the object's life.

#include "HikFixture.h"

extern "C" ICameraObject* Camera_Create(CameraSettings* pSettings, ICameraCallback* pCallback);
extern "C" void Camera_Delete(ICameraObject* pCamera);

namespace lxtest {
namespace {

TEST_F(HikTest, CreateAndDeleteCallNoSdkOperation) {
    MvSim_ClearJournal();
    ICameraObject* created = Camera_Create(&settings, &recorder);
    ASSERT_NE(created, nullptr);
    auto* hik = dynamic_cast<CCameraHik*>(created);
    ASSERT_NE(hik, nullptr);
    EXPECT_EQ(hik->m_hDevice, nullptr);
    EXPECT_EQ(hik->m_pFrameCallback, &recorder);
    EXPECT_EQ(hik->m_pCallback, &recorder);
    EXPECT_EQ(hik->m_pSettings, &settings);
    EXPECT_EQ(hik->m_nReserved4, 0u);
    Camera_Delete(created);
    Camera_Delete(nullptr);
    EXPECT_EQ(journal(), Lines{});
    EXPECT_EQ(log.lines(), Lines{});
}

TEST_F(HikTest, DeletingAnOpenCameraThroughTheExportClosesIt) {
    ICameraObject* created = Camera_Create(&settings, &recorder);
    ASSERT_EQ(created->IOpenCamera(), 1);
    MvSim_ClearJournal();
    Camera_Delete(created);
    EXPECT_EQ(journal(), Lines{"MV_CC_DestroyHandle(h1)"});
    EXPECT_EQ(counters().openHandles, 0u);
}

TEST_F(HikTest, TheOwnOperationsDoNothing) {
    open();
    camera->HikOperation13();
    camera->HikOperation14();
    EXPECT_EQ(journal(), Lines{});
    EXPECT_TRUE(camera->m_bOpened);
}

TEST_F(HikTest, OperationsTheAdapterDoesNotReplaceAnswerTheirDefaults) {
    open();
    EXPECT_FALSE(camera->IOperation7());
    EXPECT_FALSE(camera->IOperation8());
    EXPECT_EQ(camera->IOperation10(), 0);
    EXPECT_FALSE(camera->IOperation12());
    EXPECT_EQ(journal(), Lines{});
}

}  // namespace
}  // namespace lxtest
