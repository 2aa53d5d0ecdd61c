// lxcam list --long in-process on the simulated cameras: transport, address, size and pixel
// type from the SDK's list and a brief opening; a camera held elsewhere shows its holder.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "MvSimControl.h"
#include "host/CameraModule.h"
#include "lxcam/Commands.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/SimControl.h"

namespace {

class ListLong : public lxtest::ModuleFixture<> {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        lxtest::setDevices(
            {lxtest::simDevice("LongCam", "G1", MVSIM_TRANSPORT_GIGE, 96, 4, MV_PIXEL_MONO12),
             lxtest::simDevice("LongCam", "U2", MVSIM_TRANSPORT_USB, 32, 16, MV_PIXEL_BGRA8_PACKED),
             lxtest::simDevice("LongCam", "H3", MVSIM_TRANSPORT_USB, 8, 8, MV_PIXEL_RGB16_PACKED)});
    }

    QString list(const char* args, lxcam::ExitCode* code = nullptr) {
        const lxcam::ParsedArguments parsed = lxcam::parseArguments(
            QString::fromUtf8(args).split(QLatin1Char(' '), Qt::SkipEmptyParts));
        EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
        QString out, err;
        const lxcam::Output output{[&](const QString& t) { out += t; },
                                   [&](const QString& t) { err += t; }};
        const lxcam::ExitCode c = lxcam::runList(parsed.options, *m_module, output);
        if (code)
            *code = c;
        return out;
    }
};

TEST_F(ListLong, EachCameraWithItsTransportSizeAndPixelTypeOrItsHolder) {
    // Held by a handle of this process, as another host would hold it.
    MvDeviceInfoList l{};
    ASSERT_EQ(MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &l), MV_OK);
    void* holder = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&holder, l.pDeviceInfo[1]), MV_OK);
    ASSERT_EQ(MV_CC_OpenDevice(holder, 1, 0), MV_OK);

    lxcam::ExitCode code = lxcam::ExitUsage;
    const QString text = list("list --long", &code);
    EXPECT_EQ(code, lxcam::ExitOk);
    EXPECT_TRUE(text.endsWith(
        QStringLiteral("  1  LongCam G1  GigE 0.0.0.0, 96 x 4 Mono12\n"
                       "  2  LongCam U2  USB, held by another handle of this process\n"
                       "  3  LongCam H3  USB, 8 x 8 RGB16\n")))
        << text.toStdString();

    const QJsonObject json = QJsonDocument::fromJson(list("list --long --json").toUtf8()).object();
    EXPECT_EQ(json.value(QStringLiteral("cameras")).toArray().size(), 3);
    const QJsonArray devices = json.value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 3);
    const QJsonObject g = devices[0].toObject();
    EXPECT_EQ(g.value(QStringLiteral("camera")).toString(), QStringLiteral("LongCam G1"));
    EXPECT_EQ(g.value(QStringLiteral("transport")).toString(), QStringLiteral("GigE"));
    EXPECT_EQ(g.value(QStringLiteral("address")).toString(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(g.value(QStringLiteral("width")).toDouble(), 96);
    EXPECT_EQ(g.value(QStringLiteral("height")).toDouble(), 4);
    EXPECT_EQ(g.value(QStringLiteral("pixelType")).toString(), QStringLiteral("Mono12"));
    EXPECT_TRUE(g.value(QStringLiteral("notOpened")).isNull());
    const QJsonObject u = devices[1].toObject();
    EXPECT_TRUE(u.value(QStringLiteral("address")).isNull());
    EXPECT_TRUE(u.value(QStringLiteral("width")).isNull());
    EXPECT_EQ(u.value(QStringLiteral("notOpened")).toString(),
              QStringLiteral("held by another handle of this process"));

    // The brief openings leave nothing open but the holder's.
    MvSimCounters c{};
    MvSim_GetCounters(&c);
    EXPECT_EQ(c.openHandles, 1u);
    ASSERT_EQ(MV_CC_DestroyHandle(holder), MV_OK);
    // Without --long, the list of today.
    EXPECT_FALSE(list("list").contains(QStringLiteral("USB")));
    EXPECT_FALSE(QJsonDocument::fromJson(list("list --json").toUtf8())
                     .object()
                     .contains(QStringLiteral("devices")));
}

}  // namespace
