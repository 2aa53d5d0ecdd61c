#include "ControlsDock.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ControlsPanel.h"
#include "CountersPanel.h"
#include "HistogramBox.h"

namespace lxview {

namespace {

// The answer lines under the property fields wrap their text, and so the column would ask for
// its height by its width: the scroll area then gives it no less than its full preferred height
// (the histogram at its tallest) and scrolls where the column fits at a lesser one. The answer
// lines keep a fixed height, so that nothing in the column needs a height by its width.
class ColumnLayout final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    bool hasHeightForWidth() const override { return false; }
};

}  // namespace

// The column scrolls: on a screen too low for all of it (1024 x 768, say) the counters and the
// histogram stay within reach instead of being cut off below the window's edge. It never
// scrolls sideways: the dock is as wide as the column wants, beside the scroll bar.
ControlsDock::ControlsDock(QWidget* parent) : QDockWidget(tr("Camera"), parent) {
    setObjectName(QStringLiteral("controlsDock"));
    setFeatures(QDockWidget::DockWidgetMovable);
    auto* column = new QWidget;
    auto* layout = new ColumnLayout(column);
    layout->setContentsMargins(6, 4, 6, 4);  // the boxes' own frames set them apart
    m_controls = new ControlsPanel;
    m_counters = new CountersPanel;
    m_histogramBox = new HistogramBox;
    layout->addWidget(m_controls);
    layout->addWidget(m_counters);
    layout->addWidget(m_histogramBox);
    layout->addStretch(1);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("controlsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(column);
    m_scroll->setMinimumWidth(column->minimumSizeHint().width() +
                              m_scroll->verticalScrollBar()->sizeHint().width());
    setWidget(m_scroll);
    // No wider than it needs (the picture takes the rest), but never narrower than the column
    // and its scroll bar: a larger font makes it wider.
    setMaximumWidth(std::max(380, minimumSizeHint().width()));
}

}  // namespace lxview
