#pragma once

// A recording in a fresh temporary folder, and its index read back line by line.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "record/Recording.h"

namespace lxcam::test {

inline std::unique_ptr<Recording> startIn(const QTemporaryDir& dir, RecordingConfig config) {
    config.directory = dir.path();
    QString error;
    std::unique_ptr<Recording> recording = Recording::start(config, &error);
    EXPECT_TRUE(recording) << error.toStdString();
    return recording;
}

inline std::vector<QJsonObject> indexOf(const QTemporaryDir& dir) {
    QFile file(dir.filePath(QStringLiteral("frames.jsonl")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<QJsonObject> lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

}  // namespace lxcam::test
