#include "CountersPanel.h"

#include <QFormLayout>
#include <QLabel>

namespace lxview {

CountersPanel::CountersPanel(QWidget* parent) : QGroupBox(tr("Counters"), parent) {
    auto* form = new QFormLayout(this);
    auto counter = [&](const QString& name, QLabel*& label) {
        label = new QLabel(QStringLiteral("0"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(name, label);
    };
    counter(tr("State"), m_stateLabel);
    counter(tr("Frames received"), m_receivedLabel);
    counter(tr("Frames per second"), m_fpsLabel);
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
