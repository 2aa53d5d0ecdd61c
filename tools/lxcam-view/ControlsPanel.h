#pragma once

#include <QWidget>
#include <cstdint>
#include <map>
#include <set>

#include "ViewerCamera.h"

class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSpinBox;

namespace lxview {

// The "Trigger" and "Properties" boxes of the controls dock: the trigger mode, the software
// trigger and line 0 pulse rates, the fire button; exposure, gain and the white balance
// ratios, each with the camera's answer in the room kept for it under it. The panel only asks;
// the window drives the camera and tells the panel what came of it.
class ControlsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ControlsPanel(QWidget* parent = nullptr);

    TriggerMode selectedMode() const;
    void selectMode(TriggerMode mode);
    QString selectedModeText() const;
    // In hertz; 0 for none (by hand, or no pulses).
    double softwareRate() const;
    double lineRate() const;
    void enableTrigger(bool enabled);
    void enableRates(bool software, bool line);

    // The value in the property's field, without asking the camera for it.
    void setField(CameraPropertyId id, std::int32_t value);
    // How the camera answered the value in the property's field.
    enum class Answer {
        Taken,     // the camera holds it now
        Refused,   // the camera keeps the value it held
        NotAsked,  // no camera to ask
    };
    // The answer's text under the property's field (a refusal in red); the field then shows
    // the value the camera holds.
    void showAnswer(CameraPropertyId id, Answer answer, const QString& text);
    // A camera was opened: each field's next edit is sent, whatever its value.
    void cameraOpened();

signals:
    // The user picked a trigger mode (also the one already chosen).
    void modeActivated();
    void ratesChanged();
    void triggerRequested();
    // A property's field was left (Return, or the focus went elsewhere) with a value the
    // camera does not hold: the camera is to be asked for it.
    void propertyEdited(CameraPropertyId id, std::int32_t value);

private:
    QWidget* buildTrigger();
    QWidget* buildProperties();
    QLabel* addAnswer(QFormLayout* form);
    QSpinBox* fieldOf(CameraPropertyId id) const;
    QLabel* answerOf(CameraPropertyId id) const;

    QComboBox* m_modeBox = nullptr;
    QDoubleSpinBox* m_softwareRate = nullptr;
    QDoubleSpinBox* m_lineRate = nullptr;
    QPushButton* m_triggerButton = nullptr;
    QSpinBox* m_exposure = nullptr;
    QSpinBox* m_gain = nullptr;
    QSpinBox* m_balance[3] = {};
    QLabel* m_exposureStatus = nullptr;
    QLabel* m_gainStatus = nullptr;
    QLabel* m_balanceStatus = nullptr;
    // Each field's value as the camera last took it (its first value until then).
    std::map<CameraPropertyId, std::int32_t> m_held;
    // The properties the camera opened last has not been asked for yet.
    std::set<CameraPropertyId> m_unasked;
};

}  // namespace lxview
