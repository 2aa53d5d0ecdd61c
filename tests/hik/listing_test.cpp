// IEnumCameras: one key per listed device, in the SDK's order.

#include "HikFixture.h"

namespace lxtest {
namespace {

TEST_F(HikTest, ListsOneKeyPerDeviceInOrderWithDuplicates) {
    setDevices(
        {simDevice("A", "1"), simDevice("B", "2", MVSIM_TRANSPORT_USB), simDevice("A", "1")});
    MvSim_ClearJournal();
    EXPECT_EQ(camera->IEnumCameras(), (QStringList{"A 1", "B 2", "A 1"}));
    EXPECT_EQ(journal(), Lines{"MV_CC_EnumDevices(5)"});
    EXPECT_EQ(log.lines(), Lines{});
}

TEST_F(HikTest, NoDeviceOrARefusedEnumerationListsNothing) {
    setDevices({});
    EXPECT_TRUE(camera->IEnumCameras().isEmpty());
    setDevices({simDevice("A", "1")});
    MvSim_ScriptResult("MV_CC_EnumDevices", 1, MVSIM_E_SCRIPTED);
    EXPECT_TRUE(camera->IEnumCameras().isEmpty());
    EXPECT_EQ(log.lines(), Lines{});
}

// Every listed key opens its device, also when the texts fill their fields or hold a '%'.
TEST_F(HikTest, AListedKeyOpensItsDevice) {
    setDevices({simDevice("Cam%2", "7%1"), simDevice(std::string(32, 'M'), std::string(16, 'S')),
                simDevice("Zoom\xc3\xa9", "S\xc3\xa9rie")});
    const QStringList keys = camera->IEnumCameras();
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0], QStringLiteral("Cam%2 7%1"));
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        settings.strCameraKey = key;
        EXPECT_EQ(camera->IOpenCamera(), 1);
        camera->ICloseCamera();
    }
}

TEST_F(HikTest, ADeviceWithABlankInItsTextIsListedButCannotBeOpened) {
    setDevices({simDevice("Model X", "SN9"), simDevice("", "SN8")});
    const QStringList keys = camera->IEnumCameras();
    EXPECT_EQ(keys, (QStringList{"Model X SN9", " SN8"}));
    for (const QString& key : keys) {
        settings.strCameraKey = key;
        EXPECT_EQ(camera->IOpenCamera(), 0);
    }
}

TEST_F(HikTest, ListingWhileGrabbingChangesNothing) {
    openAndGrab(GrabModeSoftwareTrigger);
    EXPECT_EQ(camera->IEnumCameras(), (QStringList{"ModelA SN1", "ModelB SN2"}));
    EXPECT_EQ(journal(), Lines{"MV_CC_EnumDevices(5)"});
    EXPECT_TRUE(camera->m_bGrabbing);
    EXPECT_EQ(camera->m_eAppliedGrabMode, GrabModeSoftwareTrigger);
}

}  // namespace
}  // namespace lxtest
