#pragma once

#include <QDockWidget>

namespace lxview {

class ControlsPanel;
class CountersPanel;
class HistogramBox;

// The "Camera" dock on the window's right: the trigger and property controls, the counters and
// the histogram box in one column.
class ControlsDock : public QDockWidget {
    Q_OBJECT
public:
    explicit ControlsDock(QWidget* parent = nullptr);

    ControlsPanel* controls() const { return m_controls; }
    CountersPanel* counters() const { return m_counters; }
    HistogramBox* histogramBox() const { return m_histogramBox; }

private:
    ControlsPanel* m_controls = nullptr;
    CountersPanel* m_counters = nullptr;
    HistogramBox* m_histogramBox = nullptr;
};

}  // namespace lxview
