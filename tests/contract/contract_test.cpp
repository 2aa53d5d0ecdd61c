// The contract on its own: a fresh object, the defaults of the operations, the name tables.

#include <gtest/gtest.h>

#include "contract/CameraNames.h"
#include "contract/CameraSettings.h"
#include "contract/ICameraCallback.h"
#include "contract/ICameraObject.h"

namespace {

// A plug-in that provides only what it must.
class MinimalCamera : public ICameraObject {
public:
    using ICameraObject::ICameraObject;
    // The tests below call none of these four overrides. They make the class concrete, and the 1
    // is what host_view_test.cpp expects of a successful open or start.
    std::int32_t IOpenCamera() override { return 1; }
    void ICloseCamera() override {}
    std::int32_t IStartCamera() override { return 1; }
    void IStopCamera() override {}
};

// Gives the fresh-object test a real, non-null address to compare with the stored pointer; its
// notification is not expected to run.
class NullCallback : public ICameraCallback {
public:
    void OnImageReady(ICameraObject*) override {}
};

TEST(CameraObject, StartsClosedWithTheHostsPointers) {
    CameraSettings settings;
    NullCallback callback;
    MinimalCamera camera(&settings, &callback);
    EXPECT_EQ(camera.m_pSettings, &settings);
    EXPECT_EQ(camera.m_pCallback, &callback);
    EXPECT_FALSE(camera.m_bOpened);
    EXPECT_FALSE(camera.m_bGrabbing);
    EXPECT_EQ(camera.m_nWidth, 0);
    EXPECT_EQ(camera.m_nHeight, 0);
    EXPECT_EQ(camera.m_nFrameCount, 0);
    EXPECT_EQ(camera.m_nReserved1, 0);
    EXPECT_EQ(camera.m_nReserved2, 0);
    EXPECT_EQ(camera.m_nReserved3, 0);
    EXPECT_EQ(camera.m_nBitsPerPixel, 0);
    EXPECT_EQ(camera.m_ePixelFormat, None);
    // The two grab modes start apart: nothing has been applied yet, while the requested mode
    // already defaults to the hardware trigger.
    EXPECT_EQ(camera.m_eAppliedGrabMode, GrabModeNone);
    EXPECT_EQ(camera.m_eGrabMode, GrabModeHardwareTrigger);
    EXPECT_EQ(camera.m_pImageData, nullptr);
}

TEST(CameraObject, PresetsTheBitDepthFromTheSettingsPixelFormatOnly) {
    // Pairs of format code and expected depth. Only the first five named formats map to a depth:
    // RGB48, BGR24 and BGR32 give 0 despite their names, as do 7 and -1, which have no entry in
    // PixelFormatNames.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {None, 0},  {GRAY8, 8}, {RGB24, 24}, {RGB32, 32}, {GRAY16, 16},
        {RGB48, 0}, {BGR24, 0}, {BGR32, 0},  {7, 0},      {-1, 0}};
    for (const auto& [format, bits] : cases) {
        CameraSettings settings;
        settings.ePixelFormat = static_cast<PixelFormat>(format);
        MinimalCamera camera(&settings, nullptr);
        EXPECT_EQ(camera.m_nBitsPerPixel, bits) << "pixel format " << format;
        // The object's own format stays None even where the depth is preset: GRAY8 in the settings
        // gives 8 bits and still None here.
        EXPECT_EQ(camera.m_ePixelFormat, None) << "pixel format " << format;
    }
}

TEST(CameraObject, OperationsNotProvidedAnswerTheirDefaults) {
    CameraSettings settings;
    MinimalCamera camera(&settings, nullptr);
    ICameraObject& object = camera;
    CameraProperty exposure{PropExposureTime, 100};
    EXPECT_TRUE(object.IEnumCameras().isEmpty());
    EXPECT_FALSE(object.ISetProperty(&exposure));
    // A null property must be refused with false, not dereferenced.
    EXPECT_FALSE(object.ISetProperty(nullptr));
    EXPECT_FALSE(object.IOperation7());
    EXPECT_FALSE(object.IOperation8());
    EXPECT_EQ(object.IOperation10(), 0);
    EXPECT_FALSE(object.IOperation12());
    // These two return nothing, so the check is that they come back on a closed camera and leave
    // it closed.
    object.IApplySettings();
    object.ISnapCamera();
    EXPECT_FALSE(camera.m_bOpened);
}

template <typename Map>
std::vector<int> codesOf(const Map& map) {
    std::vector<int> codes;
    // An explicit iterator is needed to reach key(); a range-for over a Qt map yields only the
    // values.
    for (auto it = map.begin(); it != map.end(); ++it) codes.push_back(it.key());
    return codes;
}

TEST(DisplayNames, CameraTypes) {
    EXPECT_EQ(codesOf(CameraTypeNames), (std::vector<int>{0, 100, 110, 120, 130, 140, 150, 160, 170,
                                                          180, 190, 200, 220, 230}));
    // values() follows the order of the keys, so position ties each name to its code above: the
    // second entry pairs 100 with "Virtual Camera(100)".
    EXPECT_EQ(
        CameraTypeNames.values(),
        (QStringList{"Unknown(0)", "Virtual Camera(100)", "BitFlow(110)", "Gige(120)",
                     "USB Camera(130)", "HIK(140)", "Vimba(150)", "Baumer(160)", "AdLink(170)",
                     "DaHua(180)", "Basler(190)", "PtGray(200)", "Euresys(220)", "Dalsa(230)"}));
    EXPECT_FALSE(CameraTypeNames.contains(210));
}

TEST(DisplayNames, CameraStates) {
    EXPECT_EQ(codesOf(CameraStateNames), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(CameraStateNames.values(), (QStringList{"Uninitialized", "Initialized", "Opened",
                                                      "Running", "Paused", "Closed"}));
}

TEST(DisplayNames, PixelFormats) {
    // The codes jump from 5 to 11, so the seventh name, BGR24, belongs to 11 and not to 6.
    EXPECT_EQ(codesOf(PixelFormatNames), (std::vector<int>{0, 1, 2, 3, 4, 5, 11, 12}));
    EXPECT_EQ(PixelFormatNames.values(), (QStringList{"None", "GRAY8", "RGB24", "RGB32", "GRAY16",
                                                      "RGB48", "BGR24", "BGR32"}));
    for (int unassigned = 6; unassigned <= 10; ++unassigned) {
        EXPECT_FALSE(PixelFormatNames.contains(unassigned));
    }
}

}  // namespace
