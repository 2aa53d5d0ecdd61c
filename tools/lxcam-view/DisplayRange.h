#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "FrameAnalysis.h"

namespace lxview {

// Which sample values span the screen's black to white. A 10- or 12-bit camera fills only the
// low part of its 16-bit samples: drawn on the full range, its picture is nearly black.
enum class RangeChoice { Auto, Full, Bits8, Bits10, Bits12, Bits14 };

// In the order the window offers them.
constexpr std::array<RangeChoice, 6> kRangeChoices = {RangeChoice::Auto,   RangeChoice::Full,
                                                      RangeChoice::Bits8,  RangeChoice::Bits10,
                                                      RangeChoice::Bits12, RangeChoice::Bits14};

// Auto spans the frame's samples between these shares, so that a few dead or hot pixels (or
// the simulated cameras' frame stamp) do not set the range.
constexpr double kAutoLowShare = 0.001;
constexpr double kAutoHighShare = 0.999;

QString rangeChoiceName(RangeChoice choice);
RangeChoice defaultRangeChoice(int sampleBits);

SampleRange percentileRange(const SampleCounts& counts, double lowShare, double highShare);
SampleRange rangeFor(RangeChoice choice, const SampleCounts& counts);
std::uint8_t screenLevel(std::uint32_t value, SampleRange range);

// Turns the frames the window shows into screen images over a display range, and keeps their
// histogram over the same range. Only the picture on screen is mapped: the frame itself, which
// is what gets saved, keeps the camera's values. Holds its counts and its table of screen
// levels from frame to frame, so that a frame costs two passes over its pixels (counting and
// mapping) and the table is built again only when the range moved.
class DisplayMapping {
public:
    // choice empty: the default for the frame's samples.
    QImage show(const lxcam::FrameCopy& frame, std::optional<RangeChoice> choice, QString* error);

    // Of the frame last shown.
    RangeChoice choice() const { return m_choice; }
    SampleRange range() const { return m_histogram.range; }
    const Histogram& histogram() const { return m_histogram; }

private:
    QImage mapped(const lxcam::FrameCopy& frame, const SampleLayout& layout);

    SampleCounts m_counts;
    Histogram m_histogram;
    RangeChoice m_choice = RangeChoice::Full;
    std::vector<std::uint8_t> m_levels;  // screen level of every sample value
    SampleRange m_levelsRange;
};

}  // namespace lxview
