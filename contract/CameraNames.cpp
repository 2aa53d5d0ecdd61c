/*
 * Maps the numeric codes of camera types, states and pixel formats to fixed display texts. The
 * enums are unscoped, so their values convert to the int keys implicitly. The header's extern
 * declarations give these const maps external linkage; without that include they would be private
 * to this source file.
 */
#include "CameraNames.h"

#include "CameraVocabulary.h"

// Defined in one translation unit so that they are built in this order at load time.
const QMap<int, QString> CameraTypeNames{
    {CameraTypeUnknown, QStringLiteral("Unknown(0)")},
    {CameraTypeVirtual, QStringLiteral("Virtual Camera(100)")},
    {CameraTypeBitFlow, QStringLiteral("BitFlow(110)")},
    {CameraTypeGige, QStringLiteral("Gige(120)")},
    {CameraTypeUsb, QStringLiteral("USB Camera(130)")},
    {CameraTypeHik, QStringLiteral("HIK(140)")},
    {CameraTypeVimba, QStringLiteral("Vimba(150)")},
    {CameraTypeBaumer, QStringLiteral("Baumer(160)")},
    {CameraTypeAdLink, QStringLiteral("AdLink(170)")},
    {CameraTypeDaHua, QStringLiteral("DaHua(180)")},
    {CameraTypeBasler, QStringLiteral("Basler(190)")},
    {CameraTypePtGray, QStringLiteral("PtGray(200)")},
    {CameraTypeEuresys, QStringLiteral("Euresys(220)")},
    {CameraTypeDalsa, QStringLiteral("Dalsa(230)")},
};

// Covers all six CameraState codes, 0 to 5; a state added to the enum needs its own entry here.
const QMap<int, QString> CameraStateNames{
    {Uninitialized, QStringLiteral("Uninitialized")},
    {Initialized, QStringLiteral("Initialized")},
    {Opened, QStringLiteral("Opened")},
    {Running, QStringLiteral("Running")},
    {Paused, QStringLiteral("Paused")},
    {Closed, QStringLiteral("Closed")},
};

// Codes 6 to 10 have no entry, so value(7) returns a null QString, while value(11) returns
// "BGR24".
const QMap<int, QString> PixelFormatNames{
    {None, QStringLiteral("None")},     {GRAY8, QStringLiteral("GRAY8")},
    {RGB24, QStringLiteral("RGB24")},   {RGB32, QStringLiteral("RGB32")},
    {GRAY16, QStringLiteral("GRAY16")}, {RGB48, QStringLiteral("RGB48")},
    {BGR24, QStringLiteral("BGR24")},   {BGR32, QStringLiteral("BGR32")},
};
