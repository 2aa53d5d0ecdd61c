// lxcam's summary of a grab that lost its camera, with and without the stream's statistics.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "lxcam/Summary.h"

namespace {

// The figures differ on purpose where they could be mixed up: 45 frames against 46 completed in
// the stream, and 2.03 s for the run against 2.004 s at the loss.
lxcam::GrabSummary lostRun() {
    lxcam::GrabSummary s;
    s.camera = QStringLiteral("Fake LXC-0001");
    s.family = QStringLiteral("HIK(140)");
    s.mode = QStringLiteral("free-run");
    s.frames = 45;
    s.elapsedSeconds = 2.03;
    s.stopReason = lxcam::StopReason::Lost;
    s.loss = lxcam::LossReport{45, 2.004};
    // Filled by position: completed, incomplete, underruns, missing packets, resent packets, frame
    // gaps. All six differ, so two swapped fields show up in the tests below.
    s.stream = lxcam::StreamStats{46, 7, 1, 700, 3, 2};
    return s;
}

// Text that is not valid JSON gives an empty object, so a broken summary shows up as missing
// fields in the checks that follow.
QJsonObject jsonOf(const lxcam::GrabSummary& s) {
    return QJsonDocument::fromJson(lxcam::summaryJson(s)).object();
}

TEST(LostSummary, TextSaysWhenTheCameraWasLostAndWhatTheStreamCounted) {
    const QString text = lxcam::summaryText(lostRun());
    // The loss time 2.004 is shown as 2.00; had the run's 2.03 s been used, the text would differ.
    // The closing newline makes sure that nothing follows on the line.
    EXPECT_TRUE(text.contains(
        QStringLiteral("stopped    camera lost after 45 frames (2.00 s into the grab)\n")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("stream     46 completed, 7 incomplete, 1 underruns, "
                                     "2 never arrived; packets 700 missing, 3 resent\n")))
        << text.toStdString();
    // One frame takes the singular.
    EXPECT_EQ(lxcam::lossText({1, 0.5}),
              QStringLiteral("camera lost after 1 frame (0.50 s into the grab)"));
}

TEST(LostSummary, JsonNamesTheLossAndTheCounts) {
    const QJsonObject o = jsonOf(lostRun());
    EXPECT_EQ(o.value(QStringLiteral("stopReason")).toString(), QStringLiteral("lost"));
    EXPECT_EQ(o.value(QStringLiteral("lostAfterFrames")).toDouble(), 45);
    // JSON keeps the time unrounded, unlike the two decimals of the text.
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("lostAtSeconds")).toDouble(), 2.004);
    const QJsonObject stream = o.value(QStringLiteral("stream")).toObject();
    EXPECT_EQ(stream.value(QStringLiteral("completed")).toDouble(), 46);
    EXPECT_EQ(stream.value(QStringLiteral("incomplete")).toDouble(), 7);
    EXPECT_EQ(stream.value(QStringLiteral("underruns")).toDouble(), 1);
    EXPECT_EQ(stream.value(QStringLiteral("missingPackets")).toDouble(), 700);
    EXPECT_EQ(stream.value(QStringLiteral("resentPackets")).toDouble(), 3);
    EXPECT_EQ(stream.value(QStringLiteral("frameGaps")).toDouble(), 2);
}

// On the maker's SDK there is neither: the fields stay, as null, and the text has no line.
TEST(LostSummary, WithoutTheStandInTheFieldsAreNullAndTheLinesAbsent) {
    lxcam::GrabSummary s = lostRun();
    s.loss.reset();
    s.stream.reset();
    s.stopReason = lxcam::StopReason::Timeout;
    const QJsonObject o = jsonOf(s);
    for (const char* field : {"lostAfterFrames", "lostAtSeconds", "stream"}) {
        // Looked up first because an absent key reads as undefined, not as null; this check tells
        // a dropped field from one with a wrong value.
        ASSERT_TRUE(o.contains(QLatin1String(field))) << field;
        EXPECT_TRUE(o.value(QLatin1String(field)).isNull()) << field;
    }
    const QString text = lxcam::summaryText(s);
    EXPECT_FALSE(text.contains(QStringLiteral("stream "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("stopped    timeout\n"))) << text.toStdString();
}

// Incomplete frames answer triggers: counted as incomplete, never as missed. Without the
// stream's figures (the maker's SDK) there is no incomplete count to give.
TEST(TriggerSummary, IncompleteFramesAreNotMissedTriggers) {
    // Missed triggers are those sent less the frames received and the incomplete ones: 10 - 7 - 2
    // = 1 in the third row. Without stream figures nothing can be taken off for incomplete frames,
    // so 10 - 9 = 1. Each line ends in a newline, so a needless ", 0 missed" would fail the row.
    struct Row {
        const char* name;
        std::optional<lxcam::StreamStats> stream;
        std::int64_t frames;
        const char* line;
        std::int64_t missed;
    } rows[] = {
        {"all answered by frames", lxcam::StreamStats{10, 0, 0, 0, 0, 0}, 10,
         "triggers   10 sent, 10 frames received\n", 0},
        {"two incomplete", lxcam::StreamStats{8, 2, 0, 18, 0, 0}, 8,
         "triggers   10 sent, 8 frames received, 2 incomplete\n", 0},
        {"incomplete and missed", lxcam::StreamStats{7, 2, 0, 18, 0, 0}, 7,
         "triggers   10 sent, 7 frames received, 2 incomplete, 1 missed\n", 1},
        {"no stream figures", std::nullopt, 9, "triggers   10 sent, 9 frames received, 1 missed\n",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lxcam::GrabSummary s;
        s.mode = QStringLiteral("software");
        s.stopReason = lxcam::StopReason::Frames;
        s.triggersSent = 10;
        s.frames = row.frames;
        s.stream = row.stream;
        const QString text = lxcam::summaryText(s);
        EXPECT_TRUE(text.contains(QLatin1String(row.line))) << text.toStdString();
        EXPECT_EQ(lxcam::missedTriggers(s), row.missed);
        // The default of -1 keeps a missing field from passing as the 0 that two of the rows
        // expect.
        EXPECT_EQ(jsonOf(s).value(QStringLiteral("missedTriggers")).toDouble(-1),
                  static_cast<double>(row.missed));
    }
}

}  // namespace

// The names the summary line and the JSON field show, which scripts read.
TEST(StopReasonNames, EachReasonKeepsItsName) {
    using lxcam::StopReason;
    // The table is written by hand, so a reason added to StopReason is checked only once it has a
    // row here.
    const std::pair<StopReason, const char*> rows[] = {
        {StopReason::Frames, "frames"},   {StopReason::Seconds, "seconds"},
        {StopReason::Timeout, "timeout"}, {StopReason::Interrupted, "interrupted"},
        {StopReason::Output, "output"},   {StopReason::Lost, "lost"}};
    for (const auto& [reason, name] : rows) {
        EXPECT_EQ(lxcam::stopReasonName(reason), QLatin1String(name)) << name;
        // Just the two ends a user can ask for, a number of frames or of seconds, count as the
        // plan being met.
        EXPECT_EQ(lxcam::planMet(reason),
                  reason == StopReason::Frames || reason == StopReason::Seconds)
            << name;
    }
}
