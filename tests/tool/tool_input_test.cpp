// lxcam given bad input, run as a separate process: device files that are no files or are broken,
// save targets it cannot write, outputs that fail, signals. Each case must end promptly, with a
// message that says what is wrong and an exit code of its own, and never with a silently wrong
// camera or a report of work that was not done.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct ToolRun {
    int exitCode = -1;  // -1: ended by a signal or did not end
    std::string out;
    std::string err;
    double seconds = 0;
    long maxRssKiB = 0;  // the child's peak resident memory
};

struct Launch {
    std::vector<std::string> args;
    std::string deviceFile;  // MVSIM_DEVICES; empty: the built-in cameras
    std::string stdoutPath;  // empty: captured
    bool stdoutClosedPipe = false;
    // Called while the child runs, with its pid and a reader of its stderr so far; answers
    // true once it has done its part.
    std::function<bool(pid_t, const std::string&)> whileRunning;
};

std::string readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Spawns lxcam with stdout and stderr in files of a private folder and waits for it (at most
// 60 s: a hang fails the test instead of the suite), reporting its peak memory through wait4.
ToolRun runTool(const Launch& launch) {
    ToolRun run;
    QTemporaryDir dir;
    const std::string outPath = launch.stdoutPath.empty()
                                    ? dir.filePath(QStringLiteral("out")).toStdString()
                                    : launch.stdoutPath;
    const std::string errPath = dir.filePath(QStringLiteral("err")).toStdString();

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The stand-in's settings stay out, except this test program's own lock folder.
        if ((entry.rfind("MVSIM_", 0) == 0 && entry.rfind("MVSIM_LOCK_DIR=", 0) != 0) ||
            entry.rfind("QT_LOGGING_RULES=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    if (!launch.deviceFile.empty())
        env.push_back("MVSIM_DEVICES=" + launch.deviceFile);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{LXCAM_TOOL};
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (launch.stdoutClosedPipe) {
        EXPECT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, LXCAM_TOOL, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (launch.stdoutClosedPipe) {
        close(pipeFds[0]);  // nobody reads: the child's writes meet a closed pipe
        close(pipeFds[1]);
    }
    if (spawned != 0) {
        ADD_FAILURE() << "lxcam did not start";
        return run;
    }

    bool partDone = !launch.whileRunning;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid)
            break;
        if (Clock::now() - start > std::chrono::seconds(60)) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            ADD_FAILURE() << "lxcam did not finish";
            return run;
        }
        if (!partDone)
            partDone = launch.whileRunning(pid, readFile(errPath));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.maxRssKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (launch.stdoutPath.empty())
        run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

ToolRun runTool(std::vector<std::string> args, const std::string& deviceFile = {}) {
    Launch launch;
    launch.args = std::move(args);
    launch.deviceFile = deviceFile;
    return runTool(launch);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

QJsonObject jsonOf(const ToolRun& run) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out));
    EXPECT_TRUE(doc.isObject()) << run.out;
    return doc.object();
}

// A fresh folder of the test's own, so that nothing rests on what the temporary folder holds.
class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(m_dir.isValid()) << m_dir.errorString().toStdString(); }
    std::string path() const { return m_dir.path().toStdString(); }
    std::string path(const char* name) const {
        return m_dir.filePath(QString::fromUtf8(name)).toStdString();
    }

private:
    QTemporaryDir m_dir;
};

void writeText(const std::string& path, const std::string& text) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// ---- device file --------------------------------------------------------------------------

// Before: /dev/zero grew lxcam to gigabytes and never returned, and a folder listed nothing
// with exit 0.
TEST(ToolDeviceFile, NoRegularFileEndsWithinASecondInBoundedMemory) {
    const TempFolder temp;
    const std::string fifo = temp.path("fifo");
    const std::string folder = temp.path("folder");
    const std::string large = temp.path("large.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    QDir().mkpath(QString::fromStdString(folder));
    writeText(large, std::string(2u << 20, '#'));

    struct Row {
        const char* name;
        std::string path;
        const char* says;
    } rows[] = {{"endless device", "/dev/zero", "is a character device"},
                {"FIFO without a writer", fifo, "is a FIFO"},
                {"folder", folder, "is a directory"},
                {"2 MiB file", large, "larger than the limit of 1 MiB"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ToolRun run = runTool({"list"}, row.path);
        EXPECT_EQ(run.exitCode, 10) << run.err;
        EXPECT_LT(run.seconds, 1.0);
        EXPECT_LT(run.maxRssKiB, 64 * 1024);
        EXPECT_TRUE(contains(run.err, "lxcam: ")) << run.err;
        EXPECT_TRUE(contains(run.err, row.path + ": " + row.says)) << run.err;
        EXPECT_EQ(run.out, "");  // no list that looks like a camera system without cameras
    }
}

// Before: any error fell back to the built-in cameras, so "grab 1" grabbed SimCam-GE1280M.
TEST(ToolDeviceFile, BrokenOrMissingFileIsNeverReplacedByTheBuiltInCameras) {
    const TempFolder temp;
    const std::string broken = temp.path("broken.ini");
    writeText(broken,
              "# the file of a line-scan rig\n[camera]\nmodel = Line\nserial = L1\n"
              "transport = gige\npixel_type = sepia\nwidth = 4096\nheight = 2\n");
    struct Row {
        const char* name;
        std::string path;
        std::string says;
    } rows[] = {{"bad value", broken, broken + ": line 6, key pixel_type"},
                {"missing file", broken + ".absent", broken + ".absent: cannot read the file"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ToolRun grab = runTool({"grab", "1", "--frames", "2", "--verbose"}, row.path);
        EXPECT_EQ(grab.exitCode, 10) << grab.err;
        EXPECT_TRUE(contains(grab.err, row.says)) << grab.err;
        EXPECT_FALSE(contains(grab.err, "SimCam-GE1280M")) << grab.err;
        EXPECT_FALSE(contains(grab.err, "Successfully open camera")) << grab.err;
        const ToolRun list = runTool({"list", "--json"}, row.path);
        EXPECT_EQ(list.exitCode, 10) << list.err;
        EXPECT_TRUE(contains(list.err, row.says)) << list.err;
    }
}

// ---- save targets -------------------------------------------------------------------------

// @DIR stands for a fresh folder of the test's own, @FILE for a file in it.
struct SaveRow {
    const char* name;
    std::vector<std::string> args;  // after "grab 1 --seconds 30 --verbose"
    const char* says;
};

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

void PrintTo(const SaveRow& row, std::ostream* os) {
    *os << row.name;
}

class ToolSaveTarget : public ::testing::TestWithParam<SaveRow> {};

// A grab of 30 s that is refused at once shows the check came before the camera opened.
TEST_P(ToolSaveTarget, IsRefusedBeforeTheCameraOpens) {
    const TempFolder temp;
    const std::string file = temp.path("existing.txt");
    writeText(file, "not a folder\n");
    const auto placed = [&](std::string text) {
        replaceAll(text, "@FILE", file);
        replaceAll(text, "@DIR", temp.path());
        return text;
    };
    std::vector<std::string> args{"grab", "1", "--seconds", "30", "--verbose"};
    for (const std::string& a : GetParam().args) args.push_back(placed(a));
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(contains(run.err, placed(GetParam().says))) << run.err;
    EXPECT_FALSE(contains(run.err, "Successfully open camera")) << run.err;
    EXPECT_LT(run.seconds, 20.0);
    EXPECT_EQ(readFile(file), "not a folder\n");  // the check leaves an existing file alone
    // Nothing was written in the folder either.
    EXPECT_EQ(QDir(QString::fromStdString(temp.path()))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("existing.txt")});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolSaveTarget,
    ::testing::Values(
        SaveRow{"FolderGivenForAFile", {"--save", "@DIR"}, "@DIR is a folder"},
        SaveRow{"MissingFolder", {"--save", "@DIR/absent/x.png"}, "no folder for"},
        SaveRow{"NoPermission", {"--save", "/proc/lxcam-check.png"}, "cannot write in the folder"},
        SaveRow{"UnknownSuffix", {"--save", "@DIR/x.txt"}, "frames are saved as png"},
        SaveRow{"NoSuffix", {"--save", "@DIR/lastframe"}, "told by the file's suffix"},
        // Qt reads GIF but has no writer for it.
        SaveRow{"ReadOnlyFormat", {"--save", "@DIR/x.gif"}, "told by the file's suffix"},
        SaveRow{"OneBitFormat", {"--save", "@DIR/x.xbm"}, "told by the file's suffix"},
        SaveRow{"EveryIntoAFile", {"--save-every", "2", "@FILE"}, "is not a folder"},
        SaveRow{"EveryBelowAFile", {"--save-every", "2", "@FILE/frames"}, "is not a folder"},
        SaveRow{"EveryWithoutPermission",
                {"--save-every", "2", "/proc/lxcam-frames"},
                "cannot write in the folder"}),
    [](const ::testing::TestParamInfo<SaveRow>& p) { return std::string(p.param.name); });

// The suffix picks the writer; a frame is never PNG under another name, and TIFF keeps 16 bits.
TEST(ToolSaveFormat, SuffixPicksTheFormatAndDepthIsKeptOrRefused) {
    QTemporaryDir dir;
    const std::string devices = dir.filePath(QStringLiteral("devices.ini")).toStdString();
    writeText(devices,
              "[camera]\nmodel = SimCam-RGB16\nserial = SIM-RGB16-1\ntransport = gige\n"
              "width = 80\nheight = 50\npixel_type = rgb16\n"
              "[camera]\nmodel = SimCam-Mono\nserial = SIM-MONO-2\ntransport = usb\n"
              "width = 64\nheight = 40\npixel_type = mono8\n");
    struct Row {
        const char* camera;
        const char* file;
        int exitCode;
        const char* format;  // what QImageReader finds in the file; null: no file
        int bitPlanes;
    } rows[] = {
        {"1", "deep.tif", 0, "tiff", 48},   {"1", "deep.png", 0, "png", 48},
        {"1", "deep.jpg", 1, nullptr, 0},   {"2", "mono.jpg", 0, "jpeg", 8},
        {"2", "mono.bmp", 0, "bmp", 8},     {"2", "mono.TIF", 0, "tiff", 8},
        {"1", "colour.pgm", 1, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = dir.filePath(QLatin1String(row.file)).toStdString();
        const ToolRun run = runTool(
            {"grab", row.camera, "--mode", "software", "--frames", "2", "--save", path}, devices);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        QImageReader reader(QString::fromStdString(path));
        if (row.format == nullptr) {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
            EXPECT_TRUE(contains(run.err, "not saved")) << run.err;
            continue;
        }
        EXPECT_EQ(reader.format().toStdString(), row.format);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.bitPlaneCount(), row.bitPlanes);
    }
}

TEST(ToolSaveFormat, NoFrameSaysNothingWasSaved) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("x.png")).toStdString();
    // The run ends by the timeout, or by its time before any frame was due.
    for (const char* end : {"--timeout", "--seconds"}) {
        SCOPED_TRACE(end);
        const ToolRun run =
            runTool({"grab", "1", "--mode", "hardware", end,
                     std::string(end) == "--timeout" ? "300" : "0.3", "--save", path});
        EXPECT_EQ(run.exitCode, 7) << run.err;
        EXPECT_TRUE(contains(run.err, "no frame arrived, so nothing was saved to " + path))
            << run.err;
        // Nothing pulses the simulated camera's line unless asked: the tool says how.
        EXPECT_TRUE(contains(run.err, "add --line-rate")) << run.err;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    }
}

// ---- the tool's own output ----------------------------------------------------------------

struct OutputRow {
    const char* name;
    std::vector<std::string> args;
    bool closedPipe;  // otherwise /dev/full
};

void PrintTo(const OutputRow& row, std::ostream* os) {
    *os << row.name;
}

class ToolOutput : public ::testing::TestWithParam<OutputRow> {};

// Before: every one of these ended with exit 0 although nothing was written.
TEST_P(ToolOutput, FailedWriteEndsWithAMessageAndExitOne) {
    Launch launch;
    launch.args = GetParam().args;
    launch.stdoutClosedPipe = GetParam().closedPipe;
    if (!launch.stdoutClosedPipe)
        launch.stdoutPath = "/dev/full";
    const ToolRun run = runTool(launch);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "lxcam: cannot write the output: ")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolOutput,
    ::testing::Values(
        OutputRow{"ListToAFullDisk", {"list"}, false},
        OutputRow{"JsonListToAFullDisk", {"list", "--json"}, false},
        OutputRow{"SummaryToAFullDisk", {"grab", "1", "--frames", "3"}, false},
        OutputRow{"JsonSummaryToAFullDisk", {"grab", "1", "--frames", "3", "--json"}, false},
        OutputRow{"ListToAClosedPipe", {"list"}, true},
        OutputRow{"SummaryToAClosedPipe", {"grab", "2", "--frames", "2"}, true}),
    [](const ::testing::TestParamInfo<OutputRow>& p) { return std::string(p.param.name); });

TEST(ToolSummary, TextShowsTheModuleFrameCounter) {
    const ToolRun run = runTool({"grab", "1", "--mode", "software", "--frames", "3"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "\nmodule     frame counter 3\n")) << run.out;
}

TEST(ToolArguments, DoubleDashLetsAKeyStartWithADash) {
    const ToolRun run = runTool({"grab", "--frames", "2", "--", "-odd-key"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_TRUE(contains(run.err, "no camera with the key '-odd-key'")) << run.err;
    EXPECT_EQ(runTool({"grab", "--frames", "2", "--", "1"}).exitCode, 0);
}

// ---- triggers -----------------------------------------------------------------------------

// With 200 ms of exposure the built-in camera needs 205 ms per frame (5 ms readout): triggers
// at 1 kHz mostly arrive while it is busy, and the summary shows the overrun. However slowly a
// loaded machine sends them, the camera takes at most one per frame time of the grab.
TEST(ToolTriggers, OverrunShowsAsMissedTriggers) {
    const ToolRun run =
        runTool({"grab", "1", "--mode", "software", "--trigger-rate", "1000", "--exposure",
                 "200000", "--frames", "60", "--timeout", "2000", "--json"});
    EXPECT_EQ(run.exitCode, 7) << run.err;  // the missed frames never come
    const QJsonObject s = jsonOf(run);
    const double frames = s.value(QStringLiteral("frames")).toDouble();
    EXPECT_EQ(s.value(QStringLiteral("triggersSent")).toDouble(), 60);
    const double seconds = s.value(QStringLiteral("elapsedSeconds")).toDouble();
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, seconds / 0.205 + 1) << "in " << seconds << " s";
    EXPECT_EQ(s.value(QStringLiteral("missedTriggers")).toDouble(), 60 - frames);
}

TEST(ToolTriggers, LineRateWithoutASimulatedLineIsRefused) {
    // The test module's cameras live outside the SDK stand-in: nothing could pulse their line.
    const ToolRun run = runTool({"--plugins", LXCAM_TEST_PLUGINS, "--family", "990", "grab",
                                 "Refusing start-0002", "--mode", "hardware", "--line-rate", "10"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(contains(run.err, "--line-rate: this SDK has no simulated line")) << run.err;
}

// ---- signals ------------------------------------------------------------------------------

TEST(ToolSignals, TerminateEndsLikeCtrlCWithItsOwnCode) {
    Launch launch;
    launch.args = {"grab", "1", "--mode", "hardware", "--timeout", "60000", "--json", "--verbose"};
    // Once the camera is open, the grab's handlers are in place.
    launch.whileRunning = [](pid_t pid, const std::string& err) {
        if (!contains(err, "Successfully open camera"))
            return false;
        kill(pid, SIGTERM);
        return true;
    };
    const ToolRun run = runTool(launch);
    EXPECT_EQ(run.exitCode, 143) << run.err;
    EXPECT_LT(run.seconds, 30.0);
    EXPECT_EQ(jsonOf(run).value(QStringLiteral("stopReason")).toString(),
              QStringLiteral("interrupted"));
}

}  // namespace
