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

// The range must come before the value: a new spin box spans 0 to 99, so an initial 10000 would be
// clamped to 99. With keyboard tracking off, typing digits does not report each intermediate
// number.
QSpinBox* numberBox(int minimum, int maximum, int value) {
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setKeyboardTracking(false);
    return box;
}

// The special text replaces the number at the minimum, here 0, so the box reads as words while
// value() still returns 0. Keyboard tracking stays on: typing 25 reports 2 and then 25.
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
    // activated comes from the user's pick and not from setCurrentIndex, so selectMode can change
    // the box without being taken for a request.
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

// The camera's answer goes under the field, with the panel's width for the module's reason.
// Its two lines are there from the start, empty until the camera answers: an answer that comes
// or grows moves no field below it, so that a click aimed at one field never lands in another.
// A reason longer than that is whole in the tooltip (and in the module log).
QLabel* ControlsPanel::addAnswer(QFormLayout* form) {
    auto* status = new QLabel;
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status->setFixedHeight(status->fontMetrics()
                               .boundingRect(QRect(), Qt::AlignLeft, QStringLiteral("A\nA"))
                               .height());
    form->addRow(status);
    return status;
}

QWidget* ControlsPanel::buildProperties() {
    auto* properties = new QGroupBox(tr("Properties"));
    auto* form = new QFormLayout(properties);
    form->setVerticalSpacing(3);  // each answer's own room keeps the fields apart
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
    // One row for the three ratios, each field marked with its channel.
    const char* balanceNames[3] = {"balanceRed", "balanceGreen", "balanceBlue"};
    const QString channels[3] = {tr("R "), tr("G "), tr("B ")};
    for (int i = 0; i < 3; ++i) {
        m_balance[i] = numberBox(0, kMax, 1024);
        m_balance[i]->setObjectName(QLatin1String(balanceNames[i]));
        m_balance[i]->setPrefix(channels[i]);
        // Room for a ratio of five digits: the range's widest would make the column too wide.
        m_balance[i]->setMinimumWidth(
            m_balance[i]->fontMetrics().horizontalAdvance(channels[i] + QStringLiteral("00000")) +
            2 * m_balance[i]->fontMetrics().height());
        balanceLayout->addWidget(m_balance[i]);
    }
    balance->setToolTip(tr("White balance ratios: red, green, blue"));
    form->addRow(tr("Balance"), balance);
    m_balanceStatus = addAnswer(form);
    const CameraPropertyId ids[5] = {PropExposureTime, PropGain, PropBalanceRatioRed,
                                     PropBalanceRatioGreen, PropBalanceRatioBlue};
    // Return and then leaving the field both finish an edit: only a value the camera does not
    // hold yet is sent (any, to a camera not asked since it opened), so that each edit reaches
    // it once.
    for (const CameraPropertyId id : ids) {
        QSpinBox* field = fieldOf(id);
        m_held[id] = field->value();
        connect(field, &QSpinBox::editingFinished, this, [this, id, field] {
            if (field->value() != m_held[id] || m_unasked.count(id) != 0)
                emit propertyEdited(id, field->value());
        });
    }
    return properties;
}

// The last branch takes every id not named before it, so an id without a case of its own lands on
// the blue ratio's box.
QSpinBox* ControlsPanel::fieldOf(CameraPropertyId id) const {
    return id == PropExposureTime        ? m_exposure
           : id == PropGain              ? m_gain
           : id == PropBalanceRatioRed   ? m_balance[0]
           : id == PropBalanceRatioGreen ? m_balance[1]
                                         : m_balance[2];
}

// The three balance ratios share one label, so the latest answer for any of them replaces the one
// before.
QLabel* ControlsPanel::answerOf(CameraPropertyId id) const {
    return id == PropExposureTime ? m_exposureStatus
           : id == PropGain       ? m_gainStatus
                                  : m_balanceStatus;
}

TriggerMode ControlsPanel::selectedMode() const {
    return static_cast<TriggerMode>(m_modeBox->currentData().toInt());
}

// Finds the entry by its stored mode and not by position, so the entries can be reordered without
// touching this. A mode without an entry gives index -1, which clears the selection.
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

// The field clamps to its own range: a gain of 1500 is shown as 1000. The blocker keeps the
// field's signals silent until the method returns.
void ControlsPanel::setField(CameraPropertyId id, std::int32_t value) {
    QSpinBox* field = fieldOf(id);
    const QSignalBlocker quiet(field);
    field->setValue(value);
}

// What the field shows is what the camera holds: the value it took, or after a refusal (or
// with no camera to ask) the one it held before.
void ControlsPanel::showAnswer(CameraPropertyId id, Answer answer, const QString& text) {
    QSpinBox* field = fieldOf(id);
    m_unasked.erase(id);
    if (answer == Answer::Taken) {
        m_held[id] = field->value();
    } else {
        const QSignalBlocker quiet(field);
        field->setValue(m_held[id]);
    }
    QLabel* status = answerOf(id);
    status->setStyleSheet(answer == Answer::Refused ? QStringLiteral("color: #b3261e") : QString());
    status->setText(text);
    status->setToolTip(text);
}

// A camera just opened holds values of its own, whatever its fields show (an earlier camera's,
// or their first ones): the first edit of each field goes to it, also one of the value shown.
void ControlsPanel::cameraOpened() {
    m_unasked = {PropExposureTime, PropGain, PropBalanceRatioRed, PropBalanceRatioGreen,
                 PropBalanceRatioBlue};
}

}  // namespace lxview
