// Matching a station's frames to the triggers they answer, and the station's part of the
// summary, on frames made up by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/StationMatcher.h"
#include "lxcam/StationSummary.h"

namespace {

using lxcam::StationAnswer;

constexpr std::int64_t kMs = 1000000;

// One camera's frames, in arrival order, and the number its trigger source carried before
// the grab's first trigger.
struct StationCamera {
    QString key;
    std::vector<StationAnswer> answers;
    std::uint32_t base = 0;
};

// The sets of frames made up whole: every camera's frames handed to a matcher in the order
// they arrived, as the station hands them over while it runs.
lxcam::StationReport matchSets(const std::vector<StationCamera>& cameras,
                               std::optional<std::int64_t> triggers) {
    QStringList keys;
    struct Frame {
        std::int64_t arrivalNs;
        std::size_t camera;
        std::size_t nth;
    };
    std::vector<Frame> frames;
    for (std::size_t c = 0; c < cameras.size(); ++c) {
        keys << cameras[c].key;
        for (std::size_t i = 0; i < cameras[c].answers.size(); ++i)
            frames.push_back({cameras[c].answers[i].arrivalNs, c, i});
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Frame& a, const Frame& b) { return a.arrivalNs < b.arrivalNs; });
    lxcam::StationMatcher matcher(keys);
    for (std::size_t c = 0; c < cameras.size(); ++c) matcher.setBase(c, cameras[c].base);
    matcher.fired(triggers.value_or(0));
    for (const Frame& f : frames) matcher.add(f.camera, cameras[f.camera].answers[f.nth]);
    return matcher.report(triggers);
}

// Camera B's frames arrive late, each after A's frame for the next trigger, and B misses
// trigger 2; its stamps say which trigger each frame answers, so the sets stay right where
// the order of arrival would shift every set after the miss.
TEST(StationSets, FramesAreMatchedByTheTriggerTheyNameNotByTheirOrder) {
    const StationCamera a{
        QStringLiteral("A"), {{1, 0}, {2, 10 * kMs}, {3, 20 * kMs}, {4, 30 * kMs}}, 0};
    const StationCamera b{QStringLiteral("B"), {{1, 12 * kMs}, {3, 33 * kMs}, {4, 43 * kMs}}, 0};
    const lxcam::StationReport r = matchSets({a, b}, 4);
    EXPECT_EQ(r.cameras, 2);
    EXPECT_EQ(r.triggers, 4);
    EXPECT_EQ(r.completeSets, 3);
    EXPECT_EQ(r.incompleteSets, 1);
    ASSERT_EQ(r.firstIncomplete.size(), 1u);
    EXPECT_EQ(r.firstIncomplete[0].trigger, 2);
    EXPECT_EQ(r.firstIncomplete[0].missing, QStringList{QStringLiteral("B")});
    ASSERT_TRUE(r.spread);
    EXPECT_DOUBLE_EQ(r.spread->medianMs, 13);  // spreads 12, 13, 13
    EXPECT_DOUBLE_EQ(r.spread->maxMs, 13);
}

// The k-th trigger the tool sent is the source's base + k, modulo 2^32 as the stamp wraps; a
// stamp outside the grab's triggers answers none of them, a second frame for a trigger is not
// counted twice, and a camera without stamps is taken in order.
TEST(StationSets, BasesWrapsStrayStampsAndUnstampedCameras) {
    const StationCamera wrapped{
        QStringLiteral("W"), {{0xFFFFFFFFu, 1}, {0u, 2}, {7u, 3}}, 0xFFFFFFFEu};
    const StationCamera twice{QStringLiteral("T"), {{1u, 1}, {1u, 2}}, 0};
    const StationCamera plain{QStringLiteral("P"), {{std::nullopt, 1}, {std::nullopt, 5}}, 0};
    const lxcam::StationReport r = matchSets({wrapped, twice, plain}, 2);
    EXPECT_EQ(r.completeSets, 1);
    ASSERT_EQ(r.firstIncomplete.size(), 1u);
    EXPECT_EQ(r.firstIncomplete[0].trigger, 2);
    EXPECT_EQ(r.firstIncomplete[0].missing, QStringList{QStringLiteral("T")});
    EXPECT_EQ(r.spread->maxMs, 0.0);
}

// More triggers than the matcher holds open at once: the window moves on with the frames, and
// every set is matched. B's frames come 1 ms after A's, once 1.5 ms: that is the largest
// spread, early as it was.
TEST(StationSets, ARunLongerThanTheWindowIsMatchedWhole) {
    constexpr std::int64_t kTriggers = lxcam::StationMatcher::kWindow + 10;
    StationCamera a{QStringLiteral("A"), {}, 0}, b{QStringLiteral("B"), {}, 0};
    for (std::int64_t t = 1; t <= kTriggers; ++t) {
        a.answers.push_back({static_cast<std::uint32_t>(t), 4 * t * kMs});
        const std::int64_t late = t == 5 ? 3 * kMs / 2 : kMs;
        b.answers.push_back({static_cast<std::uint32_t>(t), 4 * t * kMs + late});
    }
    const lxcam::StationReport r = matchSets({a, b}, kTriggers);
    EXPECT_EQ(r.completeSets, kTriggers);
    EXPECT_EQ(r.incompleteSets, 0);
    EXPECT_DOUBLE_EQ(r.spread->medianMs, 1);
    EXPECT_DOUBLE_EQ(r.spread->maxMs, 1.5);
}

TEST(StationSets, FreeRunHasNoSetsAndTheShownIncompleteSetsAreTheFirstFew) {
    const lxcam::StationReport free =
        matchSets({{QStringLiteral("A"), {{std::nullopt, 1}}, 0}}, std::nullopt);
    EXPECT_FALSE(free.triggers);
    EXPECT_EQ(lxcam::stationText(free), QStringLiteral("station    1 cameras\n"));
    const QJsonObject json = lxcam::stationJson(free);
    EXPECT_TRUE(json.value(QStringLiteral("triggers")).isNull());
    EXPECT_TRUE(json.value(QStringLiteral("completeSets")).isNull());

    const lxcam::StationReport none = matchSets({{QStringLiteral("A"), {}, 0}}, 12);
    EXPECT_EQ(none.incompleteSets, 12);
    ASSERT_EQ(none.firstIncomplete.size(), lxcam::kShownIncompleteSets);
    EXPECT_EQ(none.firstIncomplete.back().trigger, 10);
    EXPECT_FALSE(none.spread);
    const QString text = lxcam::stationText(none);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("station    1 cameras, 12 triggers\n"
                                       "sets       0 complete, 12 incomplete\n"
                                       "incomplete trigger 1: A missed it\n")))
        << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("incomplete trigger 10: A missed it\n"
                                     "incomplete ... and 2 more\n")))
        << text.toStdString();
    EXPECT_EQ(lxcam::stationJson(none).value(QStringLiteral("incompleteSets")).toDouble(), 12);
}

}  // namespace
