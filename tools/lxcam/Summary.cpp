#include "Summary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <algorithm>

#include "host/HostMessages.h"

namespace lxcam {

// Triggers that brought nothing: neither a frame nor one the stream counted incomplete (an
// incomplete frame is the stream's loss, counted there, not a trigger the camera missed).
std::int64_t missedTriggers(const GrabSummary& s) {
    // Tests whether a count is present, not whether it is zero.
    if (!s.triggersSent)
        return 0;
    // Without stream statistics incomplete frames can't be told apart, so they count as missed.
    const std::int64_t incomplete = s.stream ? s.stream->incomplete : 0;
    // 10 sent, 7 frames and 1 incomplete give 2 missed. More frames than triggers, such as 6 for
    // 5, give 0 instead of -1.
    return std::max<std::int64_t>(0, *s.triggersSent - s.frames - incomplete);
}

// "camera lost after N frames (T s into the grab)"
QString lossText(const LossReport& loss) {
    return cameraLostMessage(loss.framesBefore, loss.secondsIntoGrab);
}

namespace {

// The summary's lines for a recording: where it went, and what did not get there.
QString recordingText(const RecordingReport& r) {
    QString text = QStringLiteral("recorded   %1 frames, %2 MB, to %3 (%4, %5)\n")
                       .arg(r.recorded)
                       .arg(static_cast<double>(r.bytes) / 1e6, 0, 'f', 1)
                       .arg(r.directory, r.format,
                            r.synced ? QStringLiteral("synced") : QStringLiteral("not synced"));
    if (r.dropped > 0) {
        QStringList first;
        for (std::int64_t n : r.firstDropped) first << QString::number(n);
        text += QStringLiteral("dropped    %1 frames (the pool of %2 MiB was full), first: %3\n")
                    .arg(r.dropped)
                    .arg(static_cast<double>(r.poolBytes) / (1024.0 * 1024.0), 0, 'f', 1)
                    .arg(first.join(QStringLiteral(", ")));
    }
    return text;
}

QJsonObject recordingJson(const RecordingReport& r) {
    QJsonArray first;
    for (std::int64_t n : r.firstDropped) first.append(static_cast<double>(n));
    return QJsonObject{{QStringLiteral("directory"), r.directory},
                       {QStringLiteral("format"), r.format},
                       {QStringLiteral("recorded"), static_cast<double>(r.recorded)},
                       {QStringLiteral("dropped"), static_cast<double>(r.dropped)},
                       {QStringLiteral("firstDropped"), first},
                       {QStringLiteral("bytes"), static_cast<double>(r.bytes)},
                       {QStringLiteral("poolBytes"), static_cast<double>(r.poolBytes)},
                       {QStringLiteral("synced"), r.synced},
                       {QStringLiteral("seconds"), r.seconds}};
}

}  // namespace

QString stopReasonName(StopReason reason) {
    switch (reason) {
        case StopReason::Frames:
            return QStringLiteral("frames");
        case StopReason::Seconds:
            return QStringLiteral("seconds");
        case StopReason::Timeout:
            return QStringLiteral("timeout");
        case StopReason::Interrupted:
            return QStringLiteral("interrupted");
        case StopReason::Output:
            return QStringLiteral("output");
        case StopReason::Lost:
            return QStringLiteral("lost");
        case StopReason::Station:
            return QStringLiteral("station");
    }
    return {};
}

QString summaryText(const GrabSummary& s) {
    QString text;
    QTextStream out(&text);
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out << "camera     " << s.camera << " (" << s.family << ")\n";
    out << "mode       " << s.mode << "\n";
    out.setRealNumberPrecision(2);
    out << "frames     " << s.frames << " in " << s.elapsedSeconds << " s";
    out.setRealNumberPrecision(1);
    out << ", " << s.fps << " fps\n";
    if (s.interval) {
        out.setRealNumberPrecision(2);
        out << "interval   min " << s.interval->minMs << " ms, median " << s.interval->medianMs
            << " ms, max " << s.interval->maxMs << " ms\n";
    }
    if (s.frames > 0) {
        out << "image      " << s.width << " x " << s.height << " " << s.pixelFormat << " ("
            << s.bitsPerPixel << " bits per pixel)\n";
        out << "module     frame counter " << s.moduleFrameCount << "\n";
    }
    if (s.triggersSent) {
        const std::int64_t missed = missedTriggers(s);
        out << "triggers   " << *s.triggersSent << " sent, " << s.frames << " frames received";
        if (const std::int64_t incomplete = s.stream ? s.stream->incomplete : 0; incomplete > 0)
            out << ", " << incomplete << " incomplete";
        if (missed > 0)
            out << ", " << missed << " missed";
        out << "\n";
    }
    if (s.stream) {
        const StreamStats& st = *s.stream;
        out << "stream     " << st.completed << " completed, " << st.incomplete << " incomplete, "
            << st.underruns << " underruns, " << st.frameGaps << " never arrived; packets "
            << st.missingPackets << " missing, " << st.resentPackets << " resent\n";
    }
    for (const PropertyOutcome& p : s.properties) {
        out << "property   " << p.name << " " << p.value
            << (p.accepted ? " set" : " REFUSED by the camera") << "\n";
    }
    for (const QString& path : s.saved) out << "saved      " << path << "\n";
    if (s.savesSkipped > 0)
        out << "not saved  " << s.savesSkipped << " frames (the PNG writer fell behind)\n";
    if (s.savesWithoutFormat > 0) {
        out << "not saved  " << s.savesWithoutFormat
            << (s.savesWithoutFormat == 1 ? " frame" : " frames")
            << " (pixel format None: no layout to save by)\n";
    }
    if (s.recording)
        out << recordingText(*s.recording);
    if (!planMet(s.stopReason))
        out << "stopped    " << (s.loss ? lossText(*s.loss) : stopReasonName(s.stopReason)) << "\n";
    out.flush();
    return text;
}

QByteArray summaryJson(const GrabSummary& s) {
    return QJsonDocument(summaryObject(s)).toJson(QJsonDocument::Compact);
}

QJsonObject summaryObject(const GrabSummary& s) {
    QJsonObject o;
    o.insert(QStringLiteral("camera"), s.camera);
    o.insert(QStringLiteral("family"), s.family);
    o.insert(QStringLiteral("mode"), s.mode);
    o.insert(QStringLiteral("frames"), static_cast<double>(s.frames));
    o.insert(QStringLiteral("elapsedSeconds"), s.elapsedSeconds);
    o.insert(QStringLiteral("fps"), s.fps);
    if (s.interval) {
        o.insert(QStringLiteral("intervalMs"),
                 QJsonObject{{QStringLiteral("min"), s.interval->minMs},
                             {QStringLiteral("median"), s.interval->medianMs},
                             {QStringLiteral("max"), s.interval->maxMs}});
    } else {
        o.insert(QStringLiteral("intervalMs"), QJsonValue::Null);
    }
    o.insert(QStringLiteral("width"), s.width);
    o.insert(QStringLiteral("height"), s.height);
    o.insert(QStringLiteral("pixelFormat"), s.pixelFormat);
    o.insert(QStringLiteral("bitsPerPixel"), s.bitsPerPixel);
    o.insert(QStringLiteral("moduleFrameCount"), s.moduleFrameCount);
    if (s.triggersSent) {
        o.insert(QStringLiteral("triggersSent"), static_cast<double>(*s.triggersSent));
        o.insert(QStringLiteral("missedTriggers"), static_cast<double>(missedTriggers(s)));
    } else {
        o.insert(QStringLiteral("triggersSent"), QJsonValue::Null);
        o.insert(QStringLiteral("missedTriggers"), QJsonValue::Null);
    }
    o.insert(QStringLiteral("stopReason"), stopReasonName(s.stopReason));
    o.insert(QStringLiteral("lostAfterFrames"),
             s.loss ? QJsonValue(static_cast<double>(s.loss->framesBefore)) : QJsonValue());
    o.insert(QStringLiteral("lostAtSeconds"),
             s.loss ? QJsonValue(s.loss->secondsIntoGrab) : QJsonValue());
    if (s.stream) {
        const StreamStats& st = *s.stream;
        o.insert(
            QStringLiteral("stream"),
            QJsonObject{{QStringLiteral("completed"), static_cast<double>(st.completed)},
                        {QStringLiteral("incomplete"), static_cast<double>(st.incomplete)},
                        {QStringLiteral("underruns"), static_cast<double>(st.underruns)},
                        {QStringLiteral("missingPackets"), static_cast<double>(st.missingPackets)},
                        {QStringLiteral("resentPackets"), static_cast<double>(st.resentPackets)},
                        {QStringLiteral("frameGaps"), static_cast<double>(st.frameGaps)}});
    } else {
        o.insert(QStringLiteral("stream"), QJsonValue::Null);
    }
    QJsonArray properties;
    for (const PropertyOutcome& p : s.properties) {
        properties.append(QJsonObject{{QStringLiteral("name"), p.name},
                                      {QStringLiteral("value"), static_cast<double>(p.value)},
                                      {QStringLiteral("accepted"), p.accepted}});
    }
    o.insert(QStringLiteral("properties"), properties);
    o.insert(QStringLiteral("saved"), QJsonArray::fromStringList(s.saved));
    o.insert(QStringLiteral("savesSkipped"), static_cast<double>(s.savesSkipped));
    o.insert(QStringLiteral("savesWithoutFormat"), static_cast<double>(s.savesWithoutFormat));
    o.insert(QStringLiteral("savesDue"),
             s.savesDue ? QJsonValue(static_cast<double>(*s.savesDue)) : QJsonValue());
    if (s.recording)
        o.insert(QStringLiteral("recording"), recordingJson(*s.recording));
    return o;
}

// The line --json prints for a run that ends before its summary or list, so that a script always
// has one object to parse: {"error": text, "exitCode": N} and the details known, with its end.
QString failureJson(int exitCode, const QString& error, QJsonObject details) {
    // insert replaces an existing key, so "error" or "exitCode" in the details gives way to the
    // arguments. The caller's object is untouched, as details is a copy.
    details.insert(QStringLiteral("error"), error);
    details.insert(QStringLiteral("exitCode"), exitCode);
    return QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

}  // namespace lxcam
