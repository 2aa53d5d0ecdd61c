#pragma once

// lxcam (the built tool, LXCAM_TOOL) run to its end as a separate process, as a user runs it.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "NoLeakCheck.h"

struct ToolRun {
    int exitCode = -1;  // -1: it crashed, or did not finish
    QString out;
    QString err;
};

// Runs lxcam with the environment given (the leak checker left out where it writes images).
// The bound is generous, so that a slow sanitizer build on two cores still finishes, while a
// hang fails the test instead of the whole suite.
inline ToolRun runLxcam(const QStringList& arguments, QProcessEnvironment env) {
    dropLeakCheckIfWritingImages(arguments, env);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LXCAM_TOOL), arguments);
    ToolRun run;
    if (!process.waitForStarted(30000) || !process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished(10000);
        ADD_FAILURE() << "lxcam did not finish: " << arguments.join(QLatin1Char(' ')).toStdString();
        return run;
    }
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The run's standard output as the one JSON object it should be.
inline QJsonObject jsonOf(const ToolRun& run) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    EXPECT_TRUE(doc.isObject()) << run.out.toStdString();
    return doc.object();
}
