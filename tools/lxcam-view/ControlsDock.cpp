/*
 * Stacks three panels in one column widget that becomes the dock's content; setting that widget
 * makes the dock own the whole tree, so the plain pointers kept here need no delete.
 */
#include "ControlsDock.h"

#include <QVBoxLayout>

#include "ControlsPanel.h"
#include "CountersPanel.h"
#include "HistogramBox.h"

namespace lxview {

ControlsDock::ControlsDock(QWidget* parent) : QDockWidget(tr("Camera"), parent) {
    setObjectName(QStringLiteral("controlsDock"));
    // Movable alone leaves out closing and floating.
    setFeatures(QDockWidget::DockWidgetMovable);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    m_controls = new ControlsPanel;
    m_counters = new CountersPanel;
    m_histogramBox = new HistogramBox;
    layout->addWidget(m_controls);
    layout->addWidget(m_counters);
    layout->addWidget(m_histogramBox);
    layout->addStretch(1);
    setWidget(column);
    setMaximumWidth(380);
}

}  // namespace lxview
