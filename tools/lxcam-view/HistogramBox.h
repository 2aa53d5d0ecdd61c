#pragma once

#include <QGroupBox>
#include <optional>

#include "DisplayRange.h"

class QComboBox;

namespace lxview {

class HistogramView;

// The "Histogram" box of the controls dock: the display range chooser over the histogram of
// the frame on screen. Until the user picks a range, each frame gets its format's default,
// which the chooser then shows.
class HistogramBox : public QGroupBox {
    Q_OBJECT
public:
    explicit HistogramBox(QWidget* parent = nullptr);

    // The range the user picked, or none while each frame gets its format's default.
    std::optional<RangeChoice> chosenRange() const;
    // The range the frame on screen was drawn over, shown in the chooser.
    void showRange(RangeChoice choice);
    // Back to the formats' defaults, with no histogram: for a camera just opened.
    void reset();
    HistogramView* histogramView() const { return m_histogram; }

signals:
    // The user picked a range: the frame on screen is to be drawn again over it.
    void rangeChosen();

private:
    QComboBox* m_rangeBox = nullptr;
    HistogramView* m_histogram = nullptr;
    bool m_rangeChosen = false;  // else each frame gets its format's default range
};

}  // namespace lxview
