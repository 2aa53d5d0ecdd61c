#pragma once

#include <QStringList>
#include <QToolBar>

class QAction;
class QComboBox;

namespace lxview {

// The window's tool bar: the camera list with Refresh, Open and Close; Start/Stop and Trigger
// (Space); Fit (F), 1:1 (1) and Save (Ctrl+S). The bar only asks; the window acts and tells
// the bar which of its steps are possible.
class CameraBar : public QToolBar {
    Q_OBJECT
public:
    explicit CameraBar(QWidget* parent = nullptr);

    // The keys in the list, in its order, and the one shown.
    QStringList keys() const;
    QString currentKey() const;
    // A new list; the key shown before stays shown if it is still listed.
    void setKeys(const QStringList& keys);
    void selectKey(const QString& key);

    void enableOpen(bool enabled);
    void enableClose(bool enabled);
    // Start and Stop are one checkable step, named after what it would do.
    void showStreaming(bool enabled, bool grabbing);
    void setStartChecked(bool checked);
    void enableTrigger(bool enabled);

signals:
    void refreshRequested();
    void openRequested(const QString& key);
    void closeRequested();
    void startRequested();
    void stopRequested();
    void triggerRequested();
    void fitRequested();
    void actualSizeRequested();
    void saveRequested();

private:
    QComboBox* m_cameraBox = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_closeAction = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_triggerAction = nullptr;
};

}  // namespace lxview
