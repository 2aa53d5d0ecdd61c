// The per-frame line without a QDebug stream. The stream form,
//     QMessageLogger().warning() << "Hikvision Camera image get:" << QString::number(msecs)
//                                << Qt::endl;
// hands Qt's message output the type QtWarningMsg, an empty context (version 2, no file, line,
// function or category) and the text the stream built: the literal and a blank, the number
// quoted (QDebug quotes strings) and a blank, then the newline of endl, after which no blank
// follows and none is chopped. Qt's message output, not the stream, applies the default
// category's filter rules, calls the handler and honours QT_FATAL_WARNINGS, so handing it the
// same three arguments gives every handler the same line at a fraction of the stream's cost.

#include "HikFrameLine.h"

#include <QMessageLogContext>
#include <QString>
#include <charconv>
#include <cstring>

namespace hik {

namespace {

constexpr char kPrefix[] = "Hikvision Camera image get: \"";
constexpr char kSuffix[] = "\" \n";
constexpr int kPrefixSize = sizeof kPrefix - 1;
constexpr int kSuffixSize = sizeof kSuffix - 1;

// Lays the line into text, reusing its storage; a handler that kept a copy makes data()
// detach, so the copy stays as it was.
void composeFrameLine(QString& text, qint64 msecs) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, msecs);
    const int digitCount = static_cast<int>(r.ptr - digits);
    const int size = kPrefixSize + digitCount + kSuffixSize;
    if (text.size() != size)  // the clock's readings keep their length for years
        text.resize(size);
    QChar* out = text.data();
    for (int i = 0; i < kPrefixSize; ++i) *out++ = QLatin1Char(kPrefix[i]);
    for (int i = 0; i < digitCount; ++i) *out++ = QLatin1Char(digits[i]);
    for (int i = 0; i < kSuffixSize; ++i) *out++ = QLatin1Char(kSuffix[i]);
}

}  // namespace

// Writes "Hikvision Camera image get:" with msecs exactly as the stream form above delivers
// it, on any thread. Each thread composes into a buffer of its own that keeps its storage from
// frame to frame; a handler that writes a frame line itself gets a fresh buffer, so the line
// it is handling is not overwritten under it.
void writeFrameLine(qint64 msecs) {
    thread_local QString buffer;
    thread_local bool inUse = false;
    if (inUse) {
        QString text;
        composeFrameLine(text, msecs);
        qt_message_output(QtWarningMsg, QMessageLogContext(), text);
        return;
    }
    inUse = true;
    composeFrameLine(buffer, msecs);
    qt_message_output(QtWarningMsg, QMessageLogContext(), buffer);
    inUse = false;
}

}  // namespace hik
