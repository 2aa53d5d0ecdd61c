/*
 * Places an image in the widget and maps between the two. targetRect is the single source of the
 * geometry: painting, the zoom reported while fitting, the pixel under the cursor and wheel
 * zooming all start from it. The fit flag decides whether it uses the widget's size or the stored
 * zoom and pan. Dragging and the wheel change that state and schedule a repaint.
 */
#include "ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace lxview {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(160, 120);
    setFocusPolicy(Qt::StrongFocus);
}

void ImageView::setImage(const QImage& image) {
    const bool resized = image.size() != m_image.size();
    m_image = image;
    // With an image, paintEvent covers the whole widget itself, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_image.isNull());
    if (resized)
        updateGeometry();
    update();  // coalesces: at most one paint per screen refresh
}

void ImageView::clear() {
    setImage(QImage());
}

void ImageView::setDimmed(bool dimmed) {
    if (dimmed != m_dimmed) {
        m_dimmed = dimmed;
        update();
    }
}

void ImageView::fit() {
    m_fit = true;
    m_pan = QPointF();
    update();
}

void ImageView::setZoom(double factor) {
    m_fit = false;
    m_zoom = std::clamp(factor, 1.0 / 32, 64.0);
    // Going to actual size also recentres the frame; other factors keep the pan.
    if (factor == 1.0)
        m_pan = QPointF();
    update();
}

double ImageView::zoom() const {
    if (!m_fit || m_image.isNull())
        return m_zoom;
    return targetRect().width() / m_image.width();
}

QSize ImageView::sizeHint() const {
    return m_image.isNull() ? QSize(640, 480) : m_image.size();
}

// Fitted, a 1000x500 image in a 400x400 widget becomes 400x200 with its top at y 100, so zoom()
// reports 0.4.
QRectF ImageView::targetRect() const {
    if (m_image.isNull())
        return {};
    QSizeF size = m_image.size();
    if (m_fit)
        size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    else
        size *= m_zoom;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + (m_fit ? QPointF() : m_pan);
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QPoint ImageView::framePixelAt(const QPoint& widgetPos) const {
    const QRectF target = targetRect();
    if (target.isEmpty() || !target.contains(widgetPos))
        return {-1, -1};
    const double scale = target.width() / m_image.width();
    // floor, not truncation, which would turn -0.5 into pixel 0.
    const int x = static_cast<int>(std::floor((widgetPos.x() - target.left()) / scale));
    const int y = static_cast<int>(std::floor((widgetPos.y() - target.top()) / scale));
    // QRectF::contains accepts the right and bottom edges, where the division gives an index one
    // past the last pixel.
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return {-1, -1};
    return {x, y};
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_image.isNull()) {
        painter.fillRect(rect(), palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, tr("No picture"));
        return;
    }
    const QRectF target = targetRect();
    painter.fillRect(rect(), Qt::black);
    // Magnified pixels stay sharp squares; reduced frames are smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < m_image.width());
    painter.drawImage(target, m_image);
    if (m_dimmed)
        painter.fillRect(rect(), QColor(128, 128, 128, 160));
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && !m_fit) {
        m_pan += event->pos() - m_dragFrom;
        m_dragFrom = event->pos();
        update();
    }
    emit hovered(framePixelAt(event->pos()));
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = event->pos();
    }
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

// Zooms about the cursor, so that the pixel under it stays put.
void ImageView::wheelEvent(QWheelEvent* event) {
    if (m_image.isNull())
        return;
    // The old zoom and frame centre must both be read before m_fit, m_pan and m_zoom change, since
    // they derive from them.
    const double before = zoom();
    const double after =
        std::clamp(before * std::pow(1.25, event->angleDelta().y() / 120.0), 1.0 / 32, 64.0);
    const QPointF cursor = event->position();
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF frameCentre = targetRect().center();
    // The centre's distance from the cursor scales with the zoom. In a 400 wide widget, centred,
    // with the cursor at 300 and one wheel notch from 1 to 1.25: (200 - 300) * 1.25 + 300 - 200 =
    // -25. The frame centre moves to 175, and the pixel once 100 right of it is now 125 right,
    // still at 300.
    m_pan = (frameCentre - cursor) * (after / before) + cursor - centre;
    m_fit = false;
    m_zoom = after;
    update();
    emit hovered(framePixelAt(cursor.toPoint()));
}

void ImageView::leaveEvent(QEvent*) {
    emit hovered({-1, -1});
}

}  // namespace lxview
