// The frame path skips formatting its line when no handler would receive it. These tests show
// that a message handler, Qt's own included, still receives exactly what the unconditional
// form of the line gives it (type, context, text), under every logging setting: filter rules
// and category filters, message patterns, and fatal warnings, which end the process.

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "FrameLineForms.h"

namespace lxtest {
namespace {

struct Received {
    QtMsgType type;
    int version, line;
    std::string file, function, category, text, formatted;
    bool operator==(const Received& o) const {
        return type == o.type && version == o.version && line == o.line && file == o.file &&
               function == o.function && category == o.category && text == o.text &&
               formatted == o.formatted;
    }
};

void PrintTo(const Received& r, std::ostream* os) {
    *os << "type " << r.type << ", version " << r.version << ", line " << r.line << ", file '"
        << r.file << "', function '" << r.function << "', category '" << r.category << "', text '"
        << r.text << "', formatted '" << r.formatted << "'";
}

std::vector<Received> g_received;

std::string orNull(const char* text) {
    return text ? text : "(null)";
}

void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    g_received.push_back({type, context.version, context.line, orNull(context.file),
                          orNull(context.function), orNull(context.category), text.toStdString(),
                          qFormatLogMessage(type, context, text).toStdString()});
}

std::vector<Received> takeReceived() {
    std::vector<Received> out;
    out.swap(g_received);
    return out;
}

// A host's category filter that decides the default category's warnings by itself and leaves
// every other category to the filter it replaced.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;
bool g_filterEnables = false;
void hostFilter(QLoggingCategory* category) {
    if (g_previousFilter)
        g_previousFilter(category);
    if (std::strcmp(category->categoryName(), "default") == 0)
        category->setEnabled(QtWarningMsg, g_filterEnables);
}

struct Rules {
    const char* name;
    const char* rules;
    enum { NoFilter, FilterOff, FilterOn } filter;
    bool warningsReachHandler;
};

const Rules kRules[] = {
    {"NoRules", "", Rules::NoFilter, true},
    {"DefaultWarningsOff", "default.warning=false", Rules::NoFilter, false},
    {"DefaultWarningsOn", "default.warning=true", Rules::NoFilter, true},
    {"AllWarningsOff", "*.warning=false", Rules::NoFilter, false},
    {"EverythingOff", "*=false", Rules::NoFilter, false},
    {"DefaultCategoryOff", "default=false", Rules::NoFilter, false},
    {"OnlyDebugOff", "default.debug=false", Rules::NoFilter, true},
    {"OffThenOn", "default.warning=false\ndefault.warning=true", Rules::NoFilter, true},
    {"OnThenOff", "default.warning=true\ndefault.warning=false", Rules::NoFilter, false},
    {"AllOffDefaultOn", "*.warning=false\ndefault.warning=true", Rules::NoFilter, true},
    {"OtherCategoryOff", "lxcam.other.warning=false", Rules::NoFilter, true},
    {"HostFilterOff", "", Rules::FilterOff, false},
    // The host's filter overrides the rules it replaced.
    {"HostFilterOnOverRulesOff", "default.warning=false", Rules::FilterOn, true},
};

struct Pattern {
    const char* name;
    const char* pattern;  // null: Qt's default pattern
};

const Pattern kPatterns[] = {
    {"DefaultPattern", nullptr},
    {"TypeCategoryMessage", "%{type} %{category} %{message}"},
    {"WithContext", "%{if-warning}W %{endif}%{file}:%{line} %{function} [%{message}]"},
    {"OnlyForDebug", "%{if-debug}debug: %{endif}%{message}|"},
};

void PrintTo(const Rules& r, std::ostream* os) {
    *os << r.name;
}
void PrintTo(const Pattern& p, std::ostream* os) {
    *os << p.name;
}

class FrameLineSettingsTest : public ::testing::TestWithParam<std::tuple<Rules, Pattern>> {
protected:
    void SetUp() override {
        const Rules& rules = std::get<0>(GetParam());
        const Pattern& pattern = std::get<1>(GetParam());
        m_previousHandler = qInstallMessageHandler(record);
        qSetMessagePattern(pattern.pattern ? QString::fromLatin1(pattern.pattern) : QString());
        QLoggingCategory::setFilterRules(QString::fromLatin1(rules.rules));
        if (rules.filter != Rules::NoFilter) {
            g_filterEnables = rules.filter == Rules::FilterOn;
            g_previousFilter = QLoggingCategory::installFilter(hostFilter);
        }
        takeReceived();
    }
    void TearDown() override {
        if (std::get<0>(GetParam()).filter != Rules::NoFilter)
            QLoggingCategory::installFilter(g_previousFilter);
        g_previousFilter = nullptr;
        QLoggingCategory::setFilterRules(QString());
        qSetMessagePattern(QString());
        qInstallMessageHandler(m_previousHandler);
        takeReceived();
    }

private:
    QtMessageHandler m_previousHandler = nullptr;
};

// The module's line carries the clock's reading; the plain form is given the same reading, so
// both must agree to the byte. Frames come in bursts a few milliseconds apart, so the readings
// vary within each setting and across them.
TEST_P(FrameLineSettingsTest, HandlerReceivesWhatThePlainFormGives) {
    const Rules& rules = std::get<0>(GetParam());
    const QRegularExpression line(QStringLiteral("^Hikvision Camera image get: \"(-?\\d+)\" \\n$"));
    ModuleFramePath path;
    int delivered = 0;
    for (int burst = 0; burst < 8; ++burst) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        for (int i = 0; i < 25; ++i) {
            const qint64 before = QDateTime::currentMSecsSinceEpoch();
            path.deliver();
            const qint64 after = QDateTime::currentMSecsSinceEpoch();
            const std::vector<Received> fromModule = takeReceived();
            ASSERT_EQ(fromModule.size(), rules.warningsReachHandler ? 1u : 0u);
            qint64 stamp = before;
            if (!fromModule.empty()) {
                const auto match = line.match(QString::fromStdString(fromModule[0].text));
                ASSERT_TRUE(match.hasMatch()) << fromModule[0].text;
                stamp = match.captured(1).toLongLong();
                EXPECT_GE(stamp, before);
                EXPECT_LE(stamp, after);
                ++delivered;
            }
            plainFrameLine(stamp);
            EXPECT_EQ(fromModule, takeReceived());
        }
    }
    EXPECT_EQ(delivered, rules.warningsReachHandler ? 200 : 0);
}

INSTANTIATE_TEST_SUITE_P(RulesAndPatterns, FrameLineSettingsTest,
                         ::testing::Combine(::testing::ValuesIn(kRules),
                                            ::testing::ValuesIn(kPatterns)),
                         [](const ::testing::TestParamInfo<FrameLineSettingsTest::ParamType>& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::get<1>(row.param).name;
                         });

// Settings read from the environment, Qt's own handler and fatal warnings need a process of
// their own: the child writes the line in one form or the other, and both runs must look the
// same from outside once the clock readings are masked.
struct ChildRun {
    bool crashed;
    int exitCode;
    std::string out, err;
};

std::string masked(const QByteArray& output) {
    static const QRegularExpression stamp(QStringLiteral("image get: \"-?\\d+\""));
    QString text = QString::fromUtf8(output);
    text.replace(stamp, QStringLiteral("image get: \"<ms>\""));
    return text.toStdString();
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct Environment {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    bool qtHandler;    // Qt's own handler writing to stderr, else a recording handler
    bool application;  // a QCoreApplication exists while frames arrive
    int frames;
    int endsInFrame;       // 0: the child runs to its end
    int messagesReceived;  // by the recording handler, or lines on stderr
};

// QT_LOGGING_CONF names a rules file; "@CONF@" stands for one the test writes.
const Environment kEnvironments[] = {
    {"NothingSet", {}, false, false, 5, 0, 5},
    {"RulesOff", {{"QT_LOGGING_RULES", "default.warning=false"}}, false, false, 5, 0, 0},
    {"RulesOffWithApplication",
     {{"QT_LOGGING_RULES", "default.warning=false"}},
     false,
     true,
     5,
     0,
     0},
    {"RulesOn",
     {{"QT_LOGGING_RULES", "*.warning=false;default.warning=true"}},
     false,
     true,
     5,
     0,
     5},
    {"RulesFileOff", {{"QT_LOGGING_CONF", "@CONF@"}}, false, true, 5, 0, 0},
    {"QtHandler", {}, true, false, 5, 0, 5},
    {"QtHandlerPattern",
     {{"QT_MESSAGE_PATTERN", "%{type}|%{category}|%{message}|%{line}"}},
     true,
     false,
     5,
     0,
     5},
    {"QtHandlerRulesOff", {{"QT_LOGGING_RULES", "default.warning=false"}}, true, false, 5, 0, 0},
    // Qt ends the process at the first warning, even one of a disabled category.
    {"FatalWarnings", {{"QT_FATAL_WARNINGS", "1"}}, false, false, 5, 1, 1},
    {"FatalWarningsRulesOff",
     {{"QT_FATAL_WARNINGS", "1"}, {"QT_LOGGING_RULES", "default.warning=false"}},
     false,
     false,
     5,
     1,
     0},
    // A number n makes the nth warning fatal; disabled ones count too.
    {"FatalThirdWarning", {{"QT_FATAL_WARNINGS", "3"}}, false, false, 5, 3, 3},
    {"FatalThirdWarningRulesOff",
     {{"QT_FATAL_WARNINGS", "3"}, {"QT_LOGGING_RULES", "default.warning=false"}},
     false,
     false,
     5,
     3,
     0},
    {"FatalWarningsZero", {{"QT_FATAL_WARNINGS", "0"}}, false, false, 5, 0, 5},
    {"FatalWarningsQtHandlerPattern",
     {{"QT_FATAL_WARNINGS", "2"}, {"QT_MESSAGE_PATTERN", "<%{type}> %{message}"}},
     true,
     false,
     5,
     2,
     2},
};

void PrintTo(const Environment& e, std::ostream* os) {
    *os << e.name;
}

class FrameLineEnvironmentTest : public ::testing::TestWithParam<Environment> {
protected:
    ChildRun run(const char* form) {
        const Environment& e = GetParam();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys()) {
            if (name.startsWith(QLatin1String("QT_")))
                env.remove(name);
        }
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        for (const auto& v : e.variables) {
            QString value = QString::fromLatin1(v.second);
            value.replace(QLatin1String("@CONF@"), m_dir.filePath(QStringLiteral("rules.ini")));
            env.insert(QString::fromLatin1(v.first), value);
        }
        QProcess child;
        child.setProcessEnvironment(env);
        QStringList args{QString::fromLatin1(form), QString::number(e.frames),
                         e.qtHandler ? QStringLiteral("qt") : QStringLiteral("record")};
        if (e.application)
            args << QStringLiteral("app");
        child.start(QStringLiteral(FRAME_LINE_CHILD), args);
        EXPECT_TRUE(child.waitForFinished(60000)) << form;
        return {child.exitStatus() == QProcess::CrashExit, child.exitCode(),
                masked(child.readAllStandardOutput()), masked(child.readAllStandardError())};
    }
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QFile rules(m_dir.filePath(QStringLiteral("rules.ini")));
        ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write("[Rules]\ndefault.warning=false\n");
    }

private:
    QTemporaryDir m_dir;
};

TEST_P(FrameLineEnvironmentTest, BothFormsLookTheSameFromOutside) {
    const Environment& e = GetParam();
    const ChildRun module = run("module");
    const ChildRun plain = run("plain");

    EXPECT_EQ(module.crashed, plain.crashed);
    EXPECT_EQ(module.exitCode, plain.exitCode);
    EXPECT_EQ(module.out, plain.out);
    EXPECT_EQ(module.err, plain.err);

    // The setting did what the row says, so the comparison above is not an empty one.
    EXPECT_EQ(module.crashed, e.endsInFrame != 0);
    const int framesStarted = e.endsInFrame ? e.endsInFrame : e.frames;
    EXPECT_EQ(count(module.out, "frame "), framesStarted) << module.out;
    const std::string& where = e.qtHandler ? module.err : module.out;
    const std::string line = e.qtHandler ? "Hikvision Camera image get: \"<ms>\" \n"
                                         : "text=[Hikvision Camera image get: \"<ms>\" \\n]";
    EXPECT_EQ(count(where, line), e.messagesReceived) << where;
}

INSTANTIATE_TEST_SUITE_P(Environments, FrameLineEnvironmentTest, ::testing::ValuesIn(kEnvironments),
                         [](const ::testing::TestParamInfo<Environment>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace lxtest
