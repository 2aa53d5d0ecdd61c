#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace lxview {

// The module's log lines as the window collected them, and the count of the per-frame line,
// which is counted rather than listed.
class LogPane : public QWidget {
    Q_OBJECT
public:
    explicit LogPane(QWidget* parent = nullptr);

    // The lines as one more paragraph (an empty one for no lines).
    void append(const QStringList& lines);
    void showFrameLines(std::int64_t count);

private:
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_frameLinesLabel = nullptr;
};

}  // namespace lxview
