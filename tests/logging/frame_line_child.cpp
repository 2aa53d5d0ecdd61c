// Writes the per-frame line `count` times in one of its two forms, under the logging settings
// of the environment (QT_LOGGING_RULES, QT_MESSAGE_PATTERN, QT_FATAL_WARNINGS...), and shows
// what a message handler receives. The test that starts it compares both forms.
//   frame_line_child module|plain COUNT record|qt [app]
// stdout: "frame N" before frame N, then one "got ..." line per message the handler received
// (with `record`); with `qt`, Qt's own handler writes to stderr. Output is flushed at once, as
// a fatal warning ends the process inside the frame.

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FrameLineForms.h"

namespace {

// Quotes what Qt hands over so that one message is one line of output.
void print(const char* what, const char* value) {
    std::fputs(what, stdout);
    std::fputc('=', stdout);
    if (!value) {
        std::fputs("(null)", stdout);
    } else {
        std::fputc('[', stdout);
        for (const char* p = value; *p; ++p) {
            if (*p == '\n')
                std::fputs("\\n", stdout);
            else if (*p == '\\')
                std::fputs("\\\\", stdout);
            else
                std::fputc(*p, stdout);
        }
        std::fputc(']', stdout);
    }
    std::fputc(' ', stdout);
}

void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::printf("got type=%d version=%d line=%d ", static_cast<int>(type), context.version,
                context.line);
    print("file", context.file);
    print("function", context.function);
    print("category", context.category);
    print("text", text.toUtf8().constData());
    print("formatted", qFormatLogMessage(type, context, text).toUtf8().constData());
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const bool module = std::strcmp(argv[1], "module") == 0;
    const int count = std::atoi(argv[2]);
    if (std::strcmp(argv[3], "record") == 0)
        qInstallMessageHandler(record);
    std::unique_ptr<QCoreApplication> app;
    if (argc > 4 && std::strcmp(argv[4], "app") == 0)
        app = std::make_unique<QCoreApplication>(argc, argv);

    lxtest::ModuleFramePath path;
    for (int i = 1; i <= count; ++i) {
        std::printf("frame %d\n", i);
        std::fflush(stdout);
        if (module)
            path.deliver();
        else
            lxtest::plainFrameLine(QDateTime::currentMSecsSinceEpoch());
    }
    std::printf("done\n");
    return 0;
}
