#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

namespace lxview {

// Shows the latest frame fitted to the widget (letterboxed) or at a zoom factor, panned by
// dragging; reports the frame pixel under the cursor.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    void clear();
    const QImage& image() const { return m_image; }
    void setDimmed(bool dimmed);

    void fit();
    void setZoom(double factor);  // 1.0 = one frame pixel per screen pixel
    bool fitting() const { return m_fit; }
    double zoom() const;
    // The frame pixel shown at a widget position, or (-1, -1) outside the frame.
    QPoint framePixelAt(const QPoint& widgetPos) const;

    QSize sizeHint() const override;

signals:
    void hovered(QPoint framePixel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF targetRect() const;

    QImage m_image;
    bool m_fit = true;
    bool m_dimmed = false;
    double m_zoom = 1.0;
    QPointF m_pan;  // offset of the frame's centre from the widget's, in widget pixels
    QPoint m_dragFrom;
    bool m_dragging = false;
};

}  // namespace lxview
