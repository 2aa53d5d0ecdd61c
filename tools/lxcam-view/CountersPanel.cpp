#include "CountersPanel.h"

#include <QGridLayout>
#include <QLabel>

namespace lxview {

// Two counters to a row: the box takes half the column's height that one to a row would, so
// that the column fits a 1280 x 800 screen whole.
CountersPanel::CountersPanel(QWidget* parent) : QGroupBox(tr("Counters"), parent) {
    auto* grid = new QGridLayout(this);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    int placed = 0;
    auto counter = [&](const QString& name, QLabel*& label) {
        label = new QLabel(QStringLiteral("0"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const int row = placed / 2;
        const int column = 2 * (placed % 2);
        grid->addWidget(new QLabel(name), row, column);
        grid->addWidget(label, row, column + 1);
        ++placed;
    };
    counter(tr("State"), m_stateLabel);
    counter(tr("Frames per second"), m_fpsLabel);
    counter(tr("Frames received"), m_receivedLabel);
    counter(tr("Frames displayed"), m_displayedLabel);
    counter(tr("Missed triggers"), m_missedLabel);
    counter(tr("Incomplete frames"), m_incompleteLabel);
    counter(tr("Missing packets"), m_packetsLabel);
    counter(tr("Buffer underruns"), m_underrunLabel);
    m_receivedLabel->setObjectName(QStringLiteral("framesReceived"));
    m_fpsLabel->setObjectName(QStringLiteral("framesPerSecond"));
    m_displayedLabel->setObjectName(QStringLiteral("framesDisplayed"));
    m_incompleteLabel->setObjectName(QStringLiteral("incompleteFrames"));
    m_missedLabel->setObjectName(QStringLiteral("missedTriggers"));
}

void CountersPanel::showCounters(const ViewerCounters& c, double fps) {
    m_receivedLabel->setText(QString::number(c.received));
    // Fixed notation with one decimal: 24.96 reads 25.0.
    m_fpsLabel->setText(QString::number(fps, 'f', 1));
    m_displayedLabel->setText(QString::number(c.displayed));
    m_missedLabel->setText(figureText(c.triggersMissed));
    m_incompleteLabel->setText(figureText(c.framesIncomplete));
    m_packetsLabel->setText(figureText(c.packetsMissing));
    m_underrunLabel->setText(figureText(c.underruns));
}

void CountersPanel::showState(const QString& state) {
    m_stateLabel->setText(state);
}

}  // namespace lxview
