#pragma once

#include <QGroupBox>

#include "ViewerCounters.h"

class QLabel;

namespace lxview {

// The "Counters" box of the controls dock: the camera's state and the session's figures, each
// selectable for copying.
class CountersPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit CountersPanel(QWidget* parent = nullptr);

    // fps is the window's own rate over the last second, which goes on after a session closed.
    void showCounters(const ViewerCounters& counters, double fps);
    void showState(const QString& state);

private:
    QLabel* m_stateLabel = nullptr;
    QLabel* m_receivedLabel = nullptr;
    QLabel* m_fpsLabel = nullptr;
    QLabel* m_displayedLabel = nullptr;
    QLabel* m_missedLabel = nullptr;
    QLabel* m_incompleteLabel = nullptr;
    QLabel* m_packetsLabel = nullptr;
    QLabel* m_underrunLabel = nullptr;
};

}  // namespace lxview
