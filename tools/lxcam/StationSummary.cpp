#include "StationSummary.h"

#include <QJsonArray>
#include <QTextStream>
#include <algorithm>

namespace lxcam {

namespace {

// The trigger (1 .. triggers) each frame of the camera answers, or 0 for a frame that answers
// none the tool sent. A stamped frame names its trigger, so a missed trigger or a late frame
// cannot shift the others; a camera that stamps nothing is taken in order.
std::vector<std::int64_t> roundsOf(const StationCamera& camera, std::int64_t triggers) {
    std::vector<std::int64_t> rounds;
    rounds.reserve(camera.answers.size());
    for (std::size_t i = 0; i < camera.answers.size(); ++i) {
        const StationAnswer& a = camera.answers[i];
        // Modulo 2^32, as the stamp wraps.
        const std::int64_t round =
            a.trigger ? std::uint32_t(*a.trigger - camera.base) : static_cast<std::int64_t>(i) + 1;
        rounds.push_back(round >= 1 && round <= triggers ? round : 0);
    }
    return rounds;
}

}  // namespace

// Each trigger's set: complete when every camera has a frame that answers it. The spread of a
// complete set is from its first frame's arrival to its last's.
StationReport matchSets(const std::vector<StationCamera>& cameras,
                        std::optional<std::int64_t> triggers) {
    StationReport report;
    report.cameras = static_cast<int>(cameras.size());
    report.triggers = triggers;
    if (!triggers || *triggers <= 0)
        return report;
    const std::int64_t n = *triggers;
    constexpr std::int64_t kNone = -1;
    // arrival[c][r - 1]: when camera c's frame for trigger r arrived; the first frame counts.
    std::vector<std::vector<std::int64_t>> arrival(cameras.size(),
                                                   std::vector<std::int64_t>(n, kNone));
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        const std::vector<std::int64_t> rounds = roundsOf(cameras[c], n);
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            if (rounds[i] == 0)
                continue;
            std::int64_t& slot = arrival[c][static_cast<std::size_t>(rounds[i] - 1)];
            if (slot == kNone)
                slot = cameras[c].answers[i].arrivalNs;
        }
    }
    std::vector<std::int64_t> spreads;
    for (std::int64_t r = 0; r < n; ++r) {
        IncompleteSet set{r + 1, {}};
        std::int64_t first = 0, last = 0;
        bool any = false;
        for (std::size_t c = 0; c < cameras.size(); ++c) {
            const std::int64_t at = arrival[c][static_cast<std::size_t>(r)];
            if (at == kNone) {
                set.missing << cameras[c].key;
                continue;
            }
            first = !any || at < first ? at : first;
            last = !any || at > last ? at : last;
            any = true;
        }
        if (set.missing.isEmpty()) {
            ++report.completeSets;
            spreads.push_back(last - first);
            continue;
        }
        ++report.incompleteSets;
        if (report.firstIncomplete.size() < kShownIncompleteSets)
            report.firstIncomplete.push_back(std::move(set));
    }
    if (!spreads.empty()) {
        const auto [low, high] = std::minmax_element(spreads.begin(), spreads.end());
        report.spread = intervalStats(spreads, *low, *high);
    }
    return report;
}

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
