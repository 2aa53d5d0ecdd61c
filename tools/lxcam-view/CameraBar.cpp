/*
 * Builds the tool bar once in the constructor and turns clicks and shortcuts into request signals;
 * the other methods read or update those same widgets. Start's label and its checked state are set
 * separately, so a change in grabbing takes both showStreaming and setStartChecked to show fully.
 */
#include "CameraBar.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>

namespace lxview {

CameraBar::CameraBar(QWidget* parent) : QToolBar(tr("Camera"), parent) {
    setObjectName(QStringLiteral("cameraBar"));
    setMovable(false);
    m_cameraBox = new QComboBox;
    m_cameraBox->setObjectName(QStringLiteral("cameraList"));
    m_cameraBox->setMinimumContentsLength(24);
    addWidget(new QLabel(tr("Camera ")));
    addWidget(m_cameraBox);
    addAction(tr("Refresh"), this, &CameraBar::refreshRequested);
    // The key is read at the click, so it is the one then shown, or empty when nothing is listed.
    m_openAction =
        addAction(tr("Open"), this, [this] { emit openRequested(m_cameraBox->currentText()); });
    m_closeAction = addAction(tr("Close"), this, &CameraBar::closeRequested);
    addSeparator();
    m_startAction = addAction(tr("Start"));
    m_startAction->setCheckable(true);
    // triggered follows a user's click but not setChecked, so setStartChecked can correct the
    // button without requesting a start or stop.
    connect(m_startAction, &QAction::triggered, this, [this](bool on) {
        if (on)
            emit startRequested();
        else
            emit stopRequested();
    });
    m_triggerAction = addAction(tr("Trigger"), this, &CameraBar::triggerRequested);
    m_triggerAction->setShortcut(Qt::Key_Space);
    addSeparator();
    QAction* fit = addAction(tr("Fit"), this, &CameraBar::fitRequested);
    fit->setShortcut(Qt::Key_F);
    QAction* actual = addAction(tr("1:1"), this, &CameraBar::actualSizeRequested);
    actual->setShortcut(Qt::Key_1);
    QAction* save = addAction(tr("Save"), this, &CameraBar::saveRequested);
    save->setShortcut(QKeySequence::Save);
}

QStringList CameraBar::keys() const {
    QStringList keys;
    for (int i = 0; i < m_cameraBox->count(); ++i) keys << m_cameraBox->itemText(i);
    return keys;
}

QString CameraBar::currentKey() const {
    return m_cameraBox->currentText();
}

void CameraBar::setKeys(const QStringList& keys) {
    const QString current = m_cameraBox->currentText();
    m_cameraBox->clear();
    m_cameraBox->addItems(keys);
    // Refilling the cleared box selects its first item, which stays when the old key is gone. With
    // B shown and new keys A, B, findText gives 1 and B is shown again.
    const int index = m_cameraBox->findText(current);
    if (index >= 0)
        m_cameraBox->setCurrentIndex(index);
}

// The box is not editable, so an unlisted key leaves the selection unchanged.
void CameraBar::selectKey(const QString& key) {
    m_cameraBox->setCurrentText(key);
}

void CameraBar::enableOpen(bool enabled) {
    m_openAction->setEnabled(enabled);
}

void CameraBar::enableClose(bool enabled) {
    m_closeAction->setEnabled(enabled);
}

void CameraBar::showStreaming(bool enabled, bool grabbing) {
    m_startAction->setEnabled(enabled);
    m_startAction->setText(grabbing ? tr("Stop") : tr("Start"));
}

void CameraBar::setStartChecked(bool checked) {
    m_startAction->setChecked(checked);
}

void CameraBar::enableTrigger(bool enabled) {
    m_triggerAction->setEnabled(enabled);
}

}  // namespace lxview
