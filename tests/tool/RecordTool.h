#pragma once

// lxcam record run as a process on a small untimed simulated camera, and the recording it
// leaves read back: the shared part of the record tests.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <vector>

#include "ToolProcess.h"

// A camera of 64 x 16 pixels that makes frames as fast as it is asked (no sensor timing).
inline const char kDevices[] =
    "[camera]\nmodel = SmallCam\nserial = SC-1\ntransport = usb\nwidth = 64\nheight = 16\n"
    "pixel_type = mono8\nframe_rate = 0\npixel_clock = 0\n";
constexpr int kFrameBytes = 64 * 16;

// The environment of an lxcam that sees the small camera only: its device file written into
// devices, which must outlive the run.
inline QProcessEnvironment smallCameraEnvironment(const QTemporaryDir& devices) {
    QFile file(devices.filePath(QStringLiteral("devices.ini")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kDevices);
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MVSIM_GENICAM"));
    env.remove(QStringLiteral("MVSIM_SIM"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.insert(QStringLiteral("MVSIM_DEVICES"), file.fileName());
    return env;
}

// Runs lxcam to its end on the small camera; extra holds further environment entries, setUp
// runs in the child before lxcam starts.
inline ToolRun runTool(const QStringList& arguments, const QStringList& extra = {},
                       std::function<void()> setUp = {}) {
    QTemporaryDir devices;
    QProcessEnvironment env = smallCameraEnvironment(devices);
    for (const QString& entry : extra)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    return runLxcam(arguments, env, std::move(setUp));
}

inline std::vector<QJsonObject> indexIn(const QString& dir) {
    QFile file(QDir(dir).filePath(QStringLiteral("frames.jsonl")));
    std::vector<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.isEmpty() || text.endsWith('\n')) << "the index ends in a cut line";
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

// The stand-in writes the frame number into pixels 0 to 31 of row 0, most significant bit
// first, as all-0xFF or all-0x00 pixels.
inline std::int64_t stampOf(const unsigned char* row) {
    std::uint32_t number = 0;
    for (int i = 0; i < 32; ++i) {
        if (row[i] != 0 && row[i] != 0xFF)
            return -1;
        if (row[i] == 0xFF)
            number |= 1u << (31 - i);
    }
    return number;
}

// The stamp of the frame an index line names, read from its file the way the README shows.
inline std::int64_t stampAt(const QString& dir, const QJsonObject& line) {
    const QString file = QDir(dir).filePath(line.value(QStringLiteral("file")).toString());
    if (file.endsWith(QLatin1String(".tif"))) {
        const QImage image(file, "tiff");
        if (image.format() != QImage::Format_Grayscale8)
            return -2;
        return stampOf(image.constScanLine(0));
    }
    QFile raw(file);
    if (!raw.open(QIODevice::ReadOnly) ||
        !raw.seek(static_cast<qint64>(line.value(QStringLiteral("offset")).toDouble())))
        return -3;
    const QByteArray bytes = raw.read(line.value(QStringLiteral("bytes")).toInt());
    if (bytes.size() != kFrameBytes)
        return -4;
    return stampOf(reinterpret_cast<const unsigned char*>(bytes.constData()));
}

// Every index line names a frame in place with its own stamp, in order; answers the frames.
inline std::vector<std::int64_t> checkIndexAgainstFiles(const QString& dir) {
    std::vector<std::int64_t> frames;
    for (const QJsonObject& line : indexIn(dir)) {
        const std::int64_t frame = line.value(QStringLiteral("frame")).toInt();
        EXPECT_EQ(stampAt(dir, line), frame) << QJsonDocument(line).toJson().toStdString();
        EXPECT_TRUE(frames.empty() || frames.back() < frame);
        frames.push_back(frame);
    }
    return frames;
}

// The machine's memory as the system reports it (MemTotal).
inline double memoryBytes() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        if (line.startsWith("MemTotal:"))
            return line.mid(9).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return 0;
}
