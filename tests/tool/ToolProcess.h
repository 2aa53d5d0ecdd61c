#pragma once

// lxcam (the built tool, LXCAM_TOOL) run to its end as a separate process, as a user runs it.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

#include "NoLeakCheck.h"

struct ToolRun {
    int exitCode = -1;  // -1: it crashed, or did not finish
    QString out;
    QString err;
};

// A QProcess whose child runs setUp between fork and exec (to set a resource limit, say).
class SetUpProcess : public QProcess {
public:
    std::function<void()> setUp;

protected:
    void setupChildProcess() override {
        if (setUp)
            setUp();
    }
};

// Runs lxcam with the environment given (the leak checker left out where it writes images).
// The bound is generous, so that a slow sanitizer build on two cores still finishes, while a
// hang fails the test instead of the whole suite. setUp, when given, runs in the child before
// lxcam starts.
inline ToolRun runLxcam(const QStringList& arguments, QProcessEnvironment env,
                        std::function<void()> setUp = {}) {
    dropLeakCheckIfWritingImages(arguments, env);
    SetUpProcess process;
    process.setUp = std::move(setUp);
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
