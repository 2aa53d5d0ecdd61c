/*
 * Paints the histogram it was last given. setHistogram replaces the stored copy and schedules a
 * repaint; paintEvent works out the totals and the peak afresh from that copy, writes the range
 * and the clipped shares, then fills one outline per channel.
 */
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

// "12.5% below" and the like: how much of the frame the display range clips, two decimals
// under a thousandth; empty when nothing is clipped.
QString clippedShareText(std::uint64_t clipped, std::uint64_t total, const char* side) {
    if (clipped == 0 || total == 0)
        return {};
    // 125 of 1000 gives "12.5%", while 5 of 10000 is under a thousandth (5000 < 10000) and gives
    // "0.05%", which one decimal would round to 0.1.
    return QStringLiteral("%1% %2")
        .arg(100.0 * double(clipped) / double(total), 0, 'f', clipped * 1000 < total ? 2 : 1)
        .arg(QLatin1String(side));
}

// The bins fill the width, the range's ends stand below them, and what the range clips is
// written above its end.
void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    const Histogram& h = m_histogram;
    std::uint32_t peak = 0;
    // Counts samples, not pixels: bins, below and above all run over every channel, so the shares
    // written are fractions of the same whole.
    std::uint64_t total = h.below + h.above;
    for (int c = 0; c < h.channels; ++c) {
        for (std::uint32_t n : h.bins[c]) {
            peak = std::max(peak, n);
            total += n;
        }
    }
    if (h.channels == 0)
        return;
    const QFontMetrics metrics = painter.fontMetrics();
    const int textHeight = metrics.height();
    // Takes the legend's line off the bottom and keeps at least one pixel of plot in a very low
    // widget.
    const int plotHeight = std::max(1, height() - textHeight);
    painter.setPen(QColor(170, 170, 170));
    const QRect legend(3, plotHeight, width() - 6, textHeight);
    painter.drawText(legend, Qt::AlignLeft | Qt::AlignVCenter, QString::number(h.range.low));
    painter.drawText(legend, Qt::AlignRight | Qt::AlignVCenter, QString::number(h.range.high));
    painter.setPen(QColor(240, 120, 80));
    const QRect header(3, 0, width() - 6, textHeight);
    painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter,
                     clippedShareText(h.below, total, "below"));
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter,
                     clippedShareText(h.above, total, "above"));
    // With every sample outside the range the bins are all zero; the clipped shares are already
    // written, and the division by peak below must not run.
    if (peak == 0)
        return;
    static const QColor kColours[3] = {QColor(230, 60, 60, 150), QColor(60, 200, 60, 150),
                                       QColor(70, 110, 240, 150)};
    // One peak serves all channels, so their heights stay comparable.
    const double scale = 0.9 * plotHeight / peak;  // headroom: a flat histogram is not a block
    for (int c = 0; c < h.channels; ++c) {
        const std::vector<std::uint32_t>& bins = h.bins[c];
        const double binWidth = double(width()) / double(bins.size());
        QPainterPath path(QPointF(0, plotHeight));
        // Two points per bin give it a flat top: at 512 pixels and 256 bins, bin 3 spans x from 6
        // to 8.
        for (std::size_t i = 0; i < bins.size(); ++i) {
            const double top = plotHeight - scale * bins[i];
            path.lineTo(double(i) * binWidth, top);
            path.lineTo(double(i + 1) * binWidth, top);
        }
        path.lineTo(width(), plotHeight);
        path.closeSubpath();
        painter.fillPath(path, h.channels == 1 ? QColor(210, 210, 210) : kColours[c]);
    }
}

}  // namespace lxview
