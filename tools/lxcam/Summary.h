#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/IntervalStats.h"
#include "engine/StopReason.h"
#include "host/StreamStats.h"

namespace lxcam {

struct PropertyOutcome {
    QString name;   // "exposure", "gain", "white-balance-red", ...
    qint64 value;   // as given on the command line
    bool accepted;  // what ISetProperty answered
};

struct LossReport {
    std::int64_t framesBefore = 0;
    double secondsIntoGrab = 0;
};

// The names that the summary and the JSON field "stopReason" show for a StopReason are here,
// and nowhere else.
QString stopReasonName(StopReason reason);

// What lxcam record wrote.
struct RecordingReport {
    QString directory;
    QString format;  // raw, tiff, png
    std::int64_t recorded = 0;
    std::int64_t dropped = 0;
    std::vector<std::int64_t> firstDropped;
    std::uint64_t bytes = 0;  // pixel bytes (raw, tiff) or file bytes (png) in place
    std::uint64_t poolBytes = 0;
    bool synced = false;
    double seconds = 0;  // first frame to the end of the final sync
};

struct GrabSummary {
    QString camera;
    QString family;  // display name, e.g. "HIK(140)"
    QString mode;    // free-run, software, hardware
    std::int64_t frames = 0;
    double elapsedSeconds = 0;
    double fps = 0;  // over the span from the first to the last frame
    std::optional<IntervalStats> interval;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    QString pixelFormat;
    std::int32_t moduleFrameCount = 0;         // m_nFrameCount at the last frame
    std::optional<std::int64_t> triggersSent;  // trigger modes with triggers the tool fired
    StopReason stopReason = StopReason::Frames;
    std::optional<LossReport> loss;
    std::optional<StreamStats> stream;
    std::vector<PropertyOutcome> properties;
    QStringList saved;
    std::int64_t savesSkipped = 0;
    std::int64_t savesWithoutFormat = 0;  // frames to save that were announced as None
    // --save-every K: the frames it was to save (one in K of those received); none without it
    std::optional<std::int64_t> savesDue;
    // lxcam record only
    std::optional<RecordingReport> recording;
};

QString summaryText(const GrabSummary& summary);
QByteArray summaryJson(const GrabSummary& summary);
QJsonObject summaryObject(const GrabSummary& summary);  // what summaryJson writes
QString lossText(const LossReport& loss);
std::int64_t missedTriggers(const GrabSummary& summary);
QString failureJson(int exitCode, const QString& error, QJsonObject details = {});

}  // namespace lxcam
