#pragma once

#include <QDockWidget>

class QScrollArea;

namespace lxview {

class ControlsPanel;
class CountersPanel;
class HistogramBox;

// The "Camera" dock on the window's right: the trigger and property controls, the counters and
// the histogram box in one column, which scrolls when the window is too low for it.
class ControlsDock : public QDockWidget {
    Q_OBJECT
public:
    explicit ControlsDock(QWidget* parent = nullptr);

    ControlsPanel* controls() const { return m_controls; }
    CountersPanel* counters() const { return m_counters; }
    HistogramBox* histogramBox() const { return m_histogramBox; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    ControlsPanel* m_controls = nullptr;
    CountersPanel* m_counters = nullptr;
    HistogramBox* m_histogramBox = nullptr;
    QScrollArea* m_scroll = nullptr;
};

}  // namespace lxview
