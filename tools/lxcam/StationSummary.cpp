#include "StationSummary.h"

#include <QJsonArray>
#include <QTextStream>

namespace lxcam {

QString stationText(const StationReport& r) {
    QString text;
    QTextStream out(&text);
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(2);
    out << "station    " << r.cameras << " cameras";
    if (r.triggers)
        out << ", " << *r.triggers << " triggers";
    out << "\n";
    if (r.triggers) {
        out << "sets       " << r.completeSets << " complete, " << r.incompleteSets
            << " incomplete\n";
    }
    for (const IncompleteSet& set : r.firstIncomplete)
        out << "incomplete trigger " << set.trigger << ": "
            << set.missing.join(QStringLiteral(", ")) << " missed it\n";
    if (r.incompleteSets > static_cast<std::int64_t>(r.firstIncomplete.size()))
        out << "incomplete ... and "
            << r.incompleteSets - static_cast<std::int64_t>(r.firstIncomplete.size()) << " more\n";
    if (r.spread) {
        out << "spread     median " << r.spread->medianMs << " ms, max " << r.spread->maxMs
            << " ms between the first and the last frame of a set\n";
    }
    if (r.lostCamera)
        out << "lost       " << *r.lostCamera << "\n";
    out.flush();
    return text;
}

QJsonObject stationJson(const StationReport& r) {
    auto count = [](std::int64_t v) { return QJsonValue(static_cast<double>(v)); };
    QJsonArray shown;
    for (const IncompleteSet& set : r.firstIncomplete) {
        shown.append(
            QJsonObject{{QStringLiteral("trigger"), count(set.trigger)},
                        {QStringLiteral("missing"), QJsonArray::fromStringList(set.missing)}});
    }
    const bool triggered = r.triggers.has_value();
    QJsonObject o{
        {QStringLiteral("cameras"), r.cameras},
        {QStringLiteral("triggers"), triggered ? count(*r.triggers) : QJsonValue()},
        {QStringLiteral("completeSets"), triggered ? count(r.completeSets) : QJsonValue()},
        {QStringLiteral("incompleteSets"), triggered ? count(r.incompleteSets) : QJsonValue()},
        {QStringLiteral("firstIncompleteSets"), shown},
        {QStringLiteral("lostCamera"), r.lostCamera ? QJsonValue(*r.lostCamera) : QJsonValue()},
        {QStringLiteral("stopReason"),
         r.stopReason ? QJsonValue(stopReasonName(*r.stopReason)) : QJsonValue()},
    };
    if (r.spread) {
        o.insert(QStringLiteral("spreadMs"),
                 QJsonObject{{QStringLiteral("median"), r.spread->medianMs},
                             {QStringLiteral("max"), r.spread->maxMs}});
    } else {
        o.insert(QStringLiteral("spreadMs"), QJsonValue());
    }
    return o;
}

}  // namespace lxcam
