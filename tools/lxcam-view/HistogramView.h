#pragma once

#include <QWidget>

#include "FrameAnalysis.h"

namespace lxview {

QString clippedShareText(std::uint64_t clipped, std::uint64_t total, const char* side);

// Draws a histogram: grey for one channel, red, green and blue overlaid for colour; the ends
// of its range below it, and the share of samples outside the range above them.
class HistogramView : public QWidget {
    Q_OBJECT
public:
    explicit HistogramView(QWidget* parent = nullptr);
    void setHistogram(Histogram histogram);
    const Histogram& histogram() const { return m_histogram; }
    QSize sizeHint() const override { return {256, 126}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Histogram m_histogram;
};

}  // namespace lxview
