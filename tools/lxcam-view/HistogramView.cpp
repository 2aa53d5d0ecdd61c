#include "HistogramView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace lxview {

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(128, 64);
}

void HistogramView::setHistogram(Histogram histogram) {
    m_histogram = std::move(histogram);
    update();
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    std::uint32_t peak = 0;
    for (int c = 0; c < m_histogram.channels; ++c) {
        for (std::uint32_t n : m_histogram.bins[c]) peak = std::max(peak, n);
    }
    if (peak == 0)
        return;
    static const QColor kColours[3] = {QColor(230, 60, 60, 150), QColor(60, 200, 60, 150),
                                       QColor(70, 110, 240, 150)};
    const double binWidth = width() / 256.0;
    const double scale = 0.9 * height() / peak;  // headroom: a flat histogram is not a block
    for (int c = 0; c < m_histogram.channels; ++c) {
        QPainterPath path(QPointF(0, height()));
        for (int i = 0; i < 256; ++i) {
            const double top = height() - scale * m_histogram.bins[c][i];
            path.lineTo(i * binWidth, top);
            path.lineTo((i + 1) * binWidth, top);
        }
        path.lineTo(width(), height());
        path.closeSubpath();
        painter.fillPath(path, m_histogram.channels == 1 ? QColor(210, 210, 210) : kColours[c]);
    }
}

}  // namespace lxview
