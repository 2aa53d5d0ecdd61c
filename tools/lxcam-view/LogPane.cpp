/*
 * Stacks a read-only, unwrapped text box for log lines over a label that is rewritten with each
 * new count.
 */
#include "LogPane.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace lxview {

LogPane::LogPane(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_log = new QPlainTextEdit;
    m_log->setReadOnly(true);
    // Past 2000 lines the oldest are dropped, which bounds memory in a long session; each newline
    // in appended text starts a new block.
    m_log->setMaximumBlockCount(2000);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_frameLinesLabel = new QLabel;
    layout->addWidget(m_log);
    layout->addWidget(m_frameLinesLabel);
}

void LogPane::append(const QStringList& lines) {
    m_log->appendPlainText(lines.join(QLatin1Char('\n')));
}

void LogPane::showFrameLines(std::int64_t count) {
    m_frameLinesLabel->setText(
        tr("Per-frame lines (\"Hikvision Camera image get: ...\"): %1 (counted, not listed)")
            .arg(count));
}

}  // namespace lxview
