// The main of the in-process tool tests that grab through the module: a Qt application (the
// tool's code expects one) and the module's log lines hidden, as lxcam hides them by default.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include "host/MessageLog.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString error;
    if (!lxcam::installMessageLog(false, QString(), &error))
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
