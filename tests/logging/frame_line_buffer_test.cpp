// The frame line is composed into a buffer that each thread reuses. These tests pin what the
// reuse must not change: every clock reading gives the plain form's text, a handler that
// keeps the string it was handed keeps that text, and a line written while a handler handles
// one leaves the handled one intact.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "FrameLineForms.h"
#include "hik/HikFrameLine.h"

namespace lxtest {
namespace {

struct Call {
    QtMsgType type;
    int version, line;
    bool noFile, noFunction, noCategory;
    QString text;
    bool operator==(const Call& o) const {
        return type == o.type && version == o.version && line == o.line && noFile == o.noFile &&
               noFunction == o.noFunction && noCategory == o.noCategory && text == o.text;
    }
};

void PrintTo(const Call& c, std::ostream* os) {
    *os << "type " << c.type << ", version " << c.version << ", line " << c.line
        << (c.noFile ? "" : ", a file") << (c.noFunction ? "" : ", a function")
        << (c.noCategory ? "" : ", a category") << ", text '" << c.text.toStdString() << "'";
}

// Kept as the handler got them: the strings share the data they were handed.
std::vector<Call> g_calls;
void keep(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    g_calls.push_back({type, context.version, context.line, context.file == nullptr,
                       context.function == nullptr, context.category == nullptr, text});
}

class FrameLineBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        m_previous = qInstallMessageHandler(keep);
    }
    void TearDown() override {
        qInstallMessageHandler(m_previous);
        g_calls.clear();
    }

private:
    QtMessageHandler m_previous = nullptr;
};

struct Stamp {
    const char* name;
    qint64 msecs;
};

// Shorter and longer numbers in turn: a buffer that kept a longer line's tail, or lost the
// sign, would show here.
const Stamp kStamps[] = {
    {"Today", 1797000000000},
    {"Zero", 0},
    {"Largest", std::numeric_limits<qint64>::max()},
    {"One", 1},
    {"Negative", -1},
    {"Smallest", std::numeric_limits<qint64>::min()},
    {"NineDigits", 999999999},
    {"TenDigits", 1000000000},
};

TEST_F(FrameLineBufferTest, EveryReadingGivesThePlainFormsCall) {
    for (const Stamp& s : kStamps) {
        hik::writeFrameLine(s.msecs);
        plainFrameLine(s.msecs);
        ASSERT_EQ(g_calls.size(), 2u) << s.name;
        EXPECT_EQ(g_calls[0], g_calls[1]) << s.name;
        g_calls.clear();
    }
}

// Lines of the same length one after another are what a camera's clock gives frame after frame;
// there the buffer keeps its storage, and a string kept from the line before must not change.
struct Sequence {
    const char* name;
    std::vector<qint64> msecs;
};

const Sequence kSequences[] = {
    {"ChangingLength",
     {1797000000000, 0, std::numeric_limits<qint64>::max(), 1, -1,
      std::numeric_limits<qint64>::min(), 999999999, 1000000000}},
    {"SameLength", {1797000000000, 1797000000001, 1797000000033, 1797000000066, 1797000000066}},
    {"SameLengthNegative", {-5, -6, -7}},
};

TEST_F(FrameLineBufferTest, KeptStringsKeepTheirText) {
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        g_calls.clear();
        for (const qint64 msecs : sequence.msecs) hik::writeFrameLine(msecs);
        ASSERT_EQ(g_calls.size(), sequence.msecs.size());
        const std::vector<Call> kept = g_calls;
        g_calls.clear();
        for (const qint64 msecs : sequence.msecs) plainFrameLine(msecs);
        ASSERT_EQ(g_calls.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i].text, g_calls[i].text) << "line " << i;
    }
}

// Each thread's lines as its handler call saw them, copied out of the string it was handed
// (which then shares nothing with the buffer).
constexpr int kThreads = 4;
constexpr qint64 kLinesEach = 20000;
thread_local int t_writer = -1;
std::vector<QString> g_linesOf[kThreads];
void copyPerThread(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (t_writer >= 0)
        g_linesOf[t_writer].push_back(QString(text.constData(), text.size()));
}

QString expectedLine(qint64 msecs) {
    return QStringLiteral("Hikvision Camera image get: \"%1\" \n").arg(msecs);
}

// Four threads write side by side (also run under the sanitizers for races): every line each
// handler call got carries that thread's own number, in order.
TEST_F(FrameLineBufferTest, ThreadsWriteTheirOwnLines) {
    for (auto& lines : g_linesOf) lines.clear();
    qInstallMessageHandler(copyPerThread);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ready] {
            t_writer = t;
            // All at once, so that the lines meet.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (qint64 i = 0; i < kLinesEach; ++i) hik::writeFrameLine(t * 1000000 + i);
        });
    }
    for (std::thread& t : threads) t.join();
    qInstallMessageHandler(keep);
    // The plain form's text, once, for the line format.
    hik::writeFrameLine(42);
    plainFrameLine(42);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0], g_calls[1]);
    EXPECT_EQ(g_calls[0].text, expectedLine(42));
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(g_linesOf[t].size(), static_cast<std::size_t>(kLinesEach));
        int wrong = 0;
        for (qint64 i = 0; i < kLinesEach; ++i) {
            if (g_linesOf[t][i] != expectedLine(t * 1000000 + i) && ++wrong <= 3)
                ADD_FAILURE() << "line " << i << ": " << g_linesOf[t][i].toStdString();
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Qt hands a message written inside a handler to stderr, not to the handler; the line being
// handled must come through unchanged all the same.
QString g_before, g_after;
void writesAnotherLine(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_before = QString(text.constData(), text.size());
    hik::writeFrameLine(7);
    g_after = QString(text.constData(), text.size());
}

TEST_F(FrameLineBufferTest, LineWrittenInsideTheHandlerLeavesTheHandledOneIntact) {
    qInstallMessageHandler(writesAnotherLine);
    hik::writeFrameLine(1797000000000);
    qInstallMessageHandler(keep);
    EXPECT_EQ(g_before.toStdString(), "Hikvision Camera image get: \"1797000000000\" \n");
    EXPECT_EQ(g_after, g_before);
}

// Where Qt sends a line written inside a handler (stderr, through its own formatting), the
// module's line must look as the plain form's does: both are written inside one handler call
// while stderr goes to a file of the test's own.
void writesBothFormsInside(QtMsgType, const QMessageLogContext&, const QString&) {
    hik::writeFrameLine(1797000000007);
    plainFrameLine(1797000000007);
}

TEST_F(FrameLineBufferTest, ALineWrittenInsideTheHandlerReachesStderrAsThePlainOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.filePath(QStringLiteral("stderr")).toLocal8Bit();
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_GE(dup2(file, STDERR_FILENO), 0);
    close(file);
    qInstallMessageHandler(writesBothFormsInside);
    hik::writeFrameLine(1);
    qInstallMessageHandler(keep);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    QFile written(QString::fromLocal8Bit(path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Qt's formatting of the two, whatever its pattern, one after the other.
    const QByteArray all = written.readAll();
    const QByteArray first = all.left(all.size() / 2);
    EXPECT_TRUE(first.contains("Hikvision Camera image get: \"1797000000007\" \n"))
        << all.toStdString();
    EXPECT_EQ(all.mid(all.size() / 2).toStdString(), first.toStdString());
}

// Readings of one length reuse the buffer as it is, with no resize: the buffer must still
// detach from the string a handler kept, or the kept line would change to the next reading.
TEST_F(FrameLineBufferTest, AKeptLineOfTheSameLengthAsTheNextKeepsItsText) {
    hik::writeFrameLine(1797000000000);
    hik::writeFrameLine(1797000000001);
    hik::writeFrameLine(1797000000002);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].text.toStdString(), "Hikvision Camera image get: \"1797000000000\" \n");
    EXPECT_EQ(g_calls[1].text.toStdString(), "Hikvision Camera image get: \"1797000000001\" \n");
    EXPECT_EQ(g_calls[2].text.toStdString(), "Hikvision Camera image get: \"1797000000002\" \n");
}

}  // namespace
}  // namespace lxtest
