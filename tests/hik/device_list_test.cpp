// Device lists that the simulated cameras never produce but an SDK may: more entries counted
// than the record holds, and null entries. This test program puts its own MV_CC_EnumDevices in
// front of the stand-in's and rewrites the list that the stand-in answers.

#include <dlfcn.h>

#include <functional>

#include "HikFixture.h"

namespace {

std::function<void(MvDeviceInfoList&)> g_rewrite;

}  // namespace

extern "C" MV_SDK_API int MV_SDK_CALL MV_CC_EnumDevices(unsigned int nTLayerType,
                                                        MvDeviceInfoList* pstDevList) {
    using Enum = int(MV_SDK_CALL*)(unsigned int, MvDeviceInfoList*);
    static const Enum standIn = reinterpret_cast<Enum>(dlsym(RTLD_NEXT, "MV_CC_EnumDevices"));
    const int result = standIn(nTLayerType, pstDevList);
    if (result == MV_OK && pstDevList && g_rewrite)
        g_rewrite(*pstDevList);
    return result;
}

namespace lxtest {
namespace {

class DeviceListTest : public HikTest {
protected:
    void TearDown() override {
        g_rewrite = nullptr;
        HikTest::TearDown();
    }
};

std::vector<MvSimDevice> numberedDevices(int n) {
    std::vector<MvSimDevice> devices;
    for (int i = 0; i < n; ++i) devices.push_back(simDevice("M", "S" + std::to_string(i)));
    return devices;
}

// The fault this catches: reading past the record's 256 entries when the SDK counts more.
TEST_F(DeviceListTest, AtMost256RecordsAreReadWhateverTheCount) {
    setDevices(numberedDevices(MV_MAX_DEVICE_NUM));
    g_rewrite = [](MvDeviceInfoList& list) { list.nDeviceNum = 0xFFFFFFFFu; };

    const QStringList keys = camera->IEnumCameras();
    ASSERT_EQ(keys.size(), MV_MAX_DEVICE_NUM);
    EXPECT_EQ(keys.front(), QStringLiteral("M S0"));
    EXPECT_EQ(keys.back(), QStringLiteral("M S255"));

    // A key that names none of the 256 ends the search at the record's end, too.
    settings.strCameraKey = QStringLiteral("M S256");
    EXPECT_EQ(camera->IOpenCamera(), 0);
    settings.strCameraKey = QStringLiteral("M S255");
    EXPECT_EQ(camera->IOpenCamera(), 1);
}

// The fault this catches: a null entry dereferenced instead of skipped.
TEST_F(DeviceListTest, NullRecordsAreSkipped) {
    g_rewrite = [](MvDeviceInfoList& list) {
        MvDeviceInfo* first = list.pDeviceInfo[0];
        MvDeviceInfo* second = list.pDeviceInfo[1];
        list.pDeviceInfo[0] = nullptr;
        list.pDeviceInfo[1] = first;
        list.pDeviceInfo[2] = nullptr;
        list.pDeviceInfo[3] = second;
        list.nDeviceNum = 5;  // the fifth is null as well
    };

    EXPECT_EQ(camera->IEnumCameras(), (QStringList{"ModelA SN1", "ModelB SN2"}));
    settings.strCameraKey = QStringLiteral("ModelB SN2");
    EXPECT_EQ(camera->IOpenCamera(), 1);
    EXPECT_EQ(camera->m_nWidth, 32);
}

}  // namespace
}  // namespace lxtest
