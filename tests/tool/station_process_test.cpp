// lxcam's station grab as a process, on a module whose SDK has none of the stand-in's control
// functions (the maker's SDK has none): its frames carry no trigger stamps, so they are taken
// in order, whatever their pixels.

#include <QJsonArray>

#include "ToolProcess.h"

namespace {

ToolRun runStation(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    return runLxcam(QStringList{QStringLiteral("--plugins"), QStringLiteral(LXCAM_TEST_PLUGINS),
                                QStringLiteral("--family"), QStringLiteral("997")} +
                        arguments,
                    env);
}

// Black frames would read as the stamp 0, a trigger of none of the grab's: read as stamps,
// every set would be incomplete. Taken in order, the k-th frame answers the k-th trigger.
TEST(StationWithoutStandIn, FramesAreTakenInOrderNotByTheirPixels) {
    const ToolRun run = runStation(QString::fromLatin1("grab 1 2 --mode software --frames 5 "
                                                       "--json --no-progress")
                                       .split(QLatin1Char(' ')));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    const QJsonObject station = jsonOf(run).value(QStringLiteral("station")).toObject();
    EXPECT_EQ(station.value(QStringLiteral("triggers")).toDouble(), 5);
    EXPECT_EQ(station.value(QStringLiteral("completeSets")).toDouble(), 5);
    EXPECT_EQ(station.value(QStringLiteral("incompleteSets")).toDouble(), 0);
    EXPECT_EQ(station.value(QStringLiteral("stopReason")).toString(), QStringLiteral("frames"));
}

}  // namespace
