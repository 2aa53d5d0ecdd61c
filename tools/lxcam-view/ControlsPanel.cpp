#include "ControlsPanel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

namespace lxview {

namespace {

QSpinBox* numberBox(int minimum, int maximum, int value) {
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setKeyboardTracking(false);
    return box;
}

QDoubleSpinBox* rateBox(const QString& noneText) {
    auto* box = new QDoubleSpinBox;
    box->setRange(0, 1000);
    box->setSuffix(QObject::tr(" Hz"));
    box->setSpecialValueText(noneText);
    return box;
}

}  // namespace

// The boxes lie in the dock's own column: no margins of their own.
ControlsPanel::ControlsPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildTrigger());
    layout->addWidget(buildProperties());
}

QWidget* ControlsPanel::buildTrigger() {
    auto* trigger = new QGroupBox(tr("Trigger"));
    auto* form = new QFormLayout(trigger);
    m_modeBox = new QComboBox;
    m_modeBox->setObjectName(QStringLiteral("triggerMode"));
    m_modeBox->addItem(tr("Free run"), int(TriggerMode::FreeRun));
    m_modeBox->addItem(tr("Software"), int(TriggerMode::Software));
    m_modeBox->addItem(tr("Hardware (line 0)"), int(TriggerMode::Hardware));
    connect(m_modeBox, QOverload<int>::of(&QComboBox::activated), this,
            &ControlsPanel::modeActivated);
    m_softwareRate = rateBox(tr("by hand"));
    m_lineRate = rateBox(tr("off"));
    connect(m_softwareRate, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ControlsPanel::ratesChanged);
    connect(m_lineRate, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ControlsPanel::ratesChanged);
    m_triggerButton = new QPushButton(tr("Fire trigger (Space)"));
    m_triggerButton->setObjectName(QStringLiteral("triggerButton"));
    connect(m_triggerButton, &QPushButton::clicked, this, &ControlsPanel::triggerRequested);
    form->addRow(tr("Mode"), m_modeBox);
    form->addRow(tr("Software rate"), m_softwareRate);
    form->addRow(tr("Line 0 pulses"), m_lineRate);
    form->addRow(m_triggerButton);
    return trigger;
}

// The camera's answer goes on a line of its own under the field: refusals carry the module's
// reason, which needs the panel's width.
QLabel* ControlsPanel::addAnswer(QFormLayout* form) {
    auto* status = new QLabel;
    status->setWordWrap(true);
    status->hide();  // until the camera has answered
    form->addRow(status);
    return status;
}

QWidget* ControlsPanel::buildProperties() {
    auto* properties = new QGroupBox(tr("Properties"));
    auto* form = new QFormLayout(properties);
    constexpr int kMax = std::numeric_limits<int>::max();
    m_exposure = numberBox(0, kMax, 10000);
    m_exposure->setObjectName(QStringLiteral("exposure"));
    m_gain = numberBox(-1000, 1000, 0);
    m_gain->setObjectName(QStringLiteral("gain"));
    form->addRow(tr("Exposure"), m_exposure);
    m_exposureStatus = addAnswer(form);
    form->addRow(tr("Gain"), m_gain);
    m_gainStatus = addAnswer(form);
    m_exposureStatus->setObjectName(QStringLiteral("exposureStatus"));
    m_gainStatus->setObjectName(QStringLiteral("gainStatus"));
    auto* balance = new QWidget;
    auto* balanceLayout = new QHBoxLayout(balance);
    balanceLayout->setContentsMargins(0, 0, 0, 0);
    const char* balanceNames[3] = {"balanceRed", "balanceGreen", "balanceBlue"};
    for (int i = 0; i < 3; ++i) {
        m_balance[i] = numberBox(0, kMax, 1024);
        m_balance[i]->setObjectName(QLatin1String(balanceNames[i]));
        balanceLayout->addWidget(m_balance[i]);
    }
    form->addRow(new QLabel(tr("White balance ratios: red, green, blue")));
    form->addRow(balance);
    m_balanceStatus = addAnswer(form);
    const CameraPropertyId ids[5] = {PropExposureTime, PropGain, PropBalanceRatioRed,
                                     PropBalanceRatioGreen, PropBalanceRatioBlue};
    for (const CameraPropertyId id : ids) {
        QSpinBox* field = fieldOf(id);
        connect(field, &QSpinBox::editingFinished, this,
                [this, id, field] { emit propertyEdited(id, field->value()); });
    }
    return properties;
}

QSpinBox* ControlsPanel::fieldOf(CameraPropertyId id) const {
    return id == PropExposureTime        ? m_exposure
           : id == PropGain              ? m_gain
           : id == PropBalanceRatioRed   ? m_balance[0]
           : id == PropBalanceRatioGreen ? m_balance[1]
                                         : m_balance[2];
}

QLabel* ControlsPanel::answerOf(CameraPropertyId id) const {
    return id == PropExposureTime ? m_exposureStatus
           : id == PropGain       ? m_gainStatus
                                  : m_balanceStatus;
}

TriggerMode ControlsPanel::selectedMode() const {
    return static_cast<TriggerMode>(m_modeBox->currentData().toInt());
}

void ControlsPanel::selectMode(TriggerMode mode) {
    m_modeBox->setCurrentIndex(m_modeBox->findData(int(mode)));
}

QString ControlsPanel::selectedModeText() const {
    return m_modeBox->currentText();
}

double ControlsPanel::softwareRate() const {
    return m_softwareRate->value();
}

double ControlsPanel::lineRate() const {
    return m_lineRate->value();
}

void ControlsPanel::enableTrigger(bool enabled) {
    m_triggerButton->setEnabled(enabled);
}

void ControlsPanel::enableRates(bool software, bool line) {
    m_lineRate->setEnabled(line);
    m_softwareRate->setEnabled(software);
}

void ControlsPanel::setField(CameraPropertyId id, std::int32_t value) {
    QSpinBox* field = fieldOf(id);
    const QSignalBlocker quiet(field);
    field->setValue(value);
}

void ControlsPanel::showAnswer(CameraPropertyId id, const QString& text) {
    QLabel* status = answerOf(id);
    status->show();
    status->setText(text);
}

void ControlsPanel::showAnswer(CameraPropertyId id, const QString& text, bool refused) {
    answerOf(id)->setStyleSheet(refused ? QStringLiteral("color: #b3261e") : QString());
    showAnswer(id, text);
}

}  // namespace lxview
