#pragma once
// Display texts of the contract's vocabularies, ordered by code. Built when the binary that
// links the contract is loaded, released when it is unloaded, read-only in between.

#include <QMap>
#include <QString>

extern const QMap<int, QString> CameraTypeNames;
extern const QMap<int, QString> CameraStateNames;
extern const QMap<int, QString> PixelFormatNames;
