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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NoLeakCheck.h"
#include "OwnDevices.h"
#include "SmallDisk.h"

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
    QStringList arguments;
    for (const std::string& a : launch.args) arguments << QString::fromStdString(a);
    if (writesImages(arguments)) {
        const auto asan = std::find_if(env.begin(), env.end(), [](const std::string& e) {
            return e.rfind("ASAN_OPTIONS=", 0) == 0;
        });
        const QByteArray options =
            asan == env.end() ? QByteArray() : QByteArray(asan->c_str() + 13);
        if (asan != env.end())
            env.erase(asan);
        env.push_back("ASAN_OPTIONS=" + withoutLeakCheck(options).toStdString());
    }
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
        // Nobody reads, from before the child starts: the child's first write meets a closed
        // pipe. Closed after the spawn, a child quick enough wrote into the pipe's buffer first.
        close(pipeFds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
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
    if (launch.stdoutClosedPipe)
        close(pipeFds[1]);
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
    const char* doesNotSay = nullptr;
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
    // Symbolic links that lead nowhere: to a missing folder, and two to each other.
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    QFile::link(links.filePath(QStringLiteral("missing/x.png")),
                links.filePath(QStringLiteral("dangling.png")));
    QFile::link(links.filePath(QStringLiteral("loop-b.png")),
                links.filePath(QStringLiteral("loop-a.png")));
    QFile::link(links.filePath(QStringLiteral("loop-a.png")),
                links.filePath(QStringLiteral("loop-b.png")));
    const auto placed = [&](std::string text) {
        replaceAll(text, "@FILE", file);
        replaceAll(text, "@DIR", temp.path());
        replaceAll(text, "@LINKS", links.path().toStdString());
        return text;
    };
    std::vector<std::string> args{"grab", "1", "--seconds", "30", "--verbose"};
    for (const std::string& a : GetParam().args) args.push_back(placed(a));
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(contains(run.err, placed(GetParam().says))) << run.err;
    if (GetParam().doesNotSay != nullptr) {
        EXPECT_FALSE(contains(run.err, GetParam().doesNotSay)) << run.err;
    }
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
                "cannot write in the folder"},
        // The folder is there: "No such file or directory" would not be the reason.
        SaveRow{"FolderThatCreatesNoFiles",
                {"--save", "/proc/lxcam-check.png"},
                "cannot write in the folder /proc: ",
                "No such file or directory"},
        SaveRow{"DanglingLink", {"--save", "@LINKS/dangling.png"}, "is a symbolic link to nothing"},
        SaveRow{"LinkLoop", {"--save", "@LINKS/loop-a.png"}, "Too many levels of symbolic links"},
        SaveRow{"EveryIntoALinkLoop",
                {"--save-every", "2", "@LINKS/loop-b.png"},
                "Too many levels of symbolic links"}),
    [](const ::testing::TestParamInfo<SaveRow>& p) { return std::string(p.param.name); });

// The suffix picks the writer; a frame is never PNG under another name, and TIFF keeps 16 bits.
TEST(ToolSaveFormat, SuffixPicksTheFormatAndDepthIsKeptOrRefused) {
    const NoLeakCheck noLeakCheck;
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
        // Only --save was asked for: no word on a --save-every folder.
        EXPECT_FALSE(contains(run.err, "nothing was saved in")) << run.err;
        // Nothing pulses the simulated camera's line unless asked: the tool says how.
        EXPECT_TRUE(contains(run.err, "add --line-rate")) << run.err;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    }
}

// ---- a full disk ---------------------------------------------------------------------------

// A small disk (SmallDisk) of 64 KiB, filled up; elsewhere than as root these tests are skipped.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        bool skip = false;
        const std::string problem = m_disk.mount("lxcam-full", "64k", &skip);
        if (skip)
            GTEST_SKIP() << problem;
        ASSERT_EQ(problem, "");
        writeText(disk() + "/last.png", "old picture\n");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(disk() + "/frames")));
        writeText(disk() + "/frames/frame_000001.png", "old picture\n");
        std::FILE* fill = std::fopen((disk() + "/fill").c_str(), "wb");
        ASSERT_NE(fill, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), fill) == block.size()) {
        }
        std::fclose(fill);
    }
    std::string disk() const { return m_disk.path(); }
    // What the disk held before the test, unchanged.
    void expectDiskAsItWas() const {
        const QDir root(QString::fromStdString(disk()));
        EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                      .join(QLatin1Char(' '))
                      .toStdString(),
                  "fill frames last.png");
        EXPECT_EQ(QDir(root.filePath(QStringLiteral("frames")))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                      .join(QLatin1Char(' '))
                      .toStdString(),
                  "frame_000001.png");
        EXPECT_EQ(readFile(disk() + "/last.png"), "old picture\n");
        EXPECT_EQ(readFile(disk() + "/frames/frame_000001.png"), "old picture\n");
    }

private:
    SmallDisk m_disk;
};

struct FullDiskRow {
    const char* name;
    std::vector<std::string> args;  // after "grab 1 --mode software --frames 2 --json"
    const char* file;               // the one the message names, below the disk
};

void PrintTo(const FullDiskRow& row, std::ostream* os) {
    *os << row.name;
}

class FullDiskSave : public FullDisk, public ::testing::WithParamInterface<FullDiskRow> {};

// Before: PNG, TIFF and WebP said "saved" with exit 0 and left a file of 0 bytes; JPEG, BMP
// and PPM said "Unknown error" and left one too.
TEST_P(FullDiskSave, FailsWithTheSystemsReasonAndLeavesTheDiskAsItWas) {
    // A small camera: its frames need a few kilobytes, and no format converts them on Qt's
    // thread pool (whose threads the thread sanitizer cannot follow).
    QTemporaryDir devices;
    ASSERT_TRUE(devices.isValid());
    const std::string deviceFile = devices.filePath(QStringLiteral("devices.ini")).toStdString();
    writeText(deviceFile,
              "[camera]\nmodel = SimCam-Small\nserial = SIM-S-1\ntransport = gige\n"
              "width = 96\nheight = 64\npixel_type = mono8\n");
    std::vector<std::string> args{"grab", "1", "--mode", "software", "--frames", "2", "--json"};
    for (std::string arg : GetParam().args) {
        if (arg.rfind("@DISK", 0) == 0)
            arg.replace(0, 5, disk());
        args.push_back(arg);
    }
    const ToolRun run = runTool(args, deviceFile);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "lxcam: cannot write " + disk() + "/" + GetParam().file +
                                      ": No space left on device\n"))
        << run.err;
    EXPECT_EQ(jsonOf(run).value(QStringLiteral("saved")).toArray().size(), 0) << run.out;
    expectDiskAsItWas();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FullDiskSave,
    ::testing::Values(
        FullDiskRow{"PngOverAnExistingFile", {"--save", "@DISK/last.png"}, "last.png"},
        FullDiskRow{"Tiff", {"--save", "@DISK/new.tif"}, "new.tif"},
        FullDiskRow{"WebP", {"--save", "@DISK/new.webp"}, "new.webp"},
        FullDiskRow{"Jpeg", {"--save", "@DISK/new.jpg"}, "new.jpg"},
        FullDiskRow{"Bmp", {"--save", "@DISK/new.bmp"}, "new.bmp"},
        FullDiskRow{"Ppm", {"--save", "@DISK/new.ppm"}, "new.ppm"},
        FullDiskRow{
            "EveryKthFrame", {"--save-every", "1", "@DISK/frames"}, "frames/frame_000001.png"}),
    [](const ::testing::TestParamInfo<FullDiskRow>& p) { return std::string(p.param.name); });

// The grab goes on without its log; the end says which file failed, and the exit code that a
// log was lost.
void expectLostLogNoticed(const std::string& log) {
    const ToolRun run = runTool({"grab", "1", "--frames", "3", "--json", "--log", log});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err,
                         "lxcam: cannot write the log file " + log + ": No space left on device\n"))
        << run.err;
    EXPECT_EQ(jsonOf(run).value(QStringLiteral("frames")).toInt(), 3) << run.out;
}

TEST_F(FullDisk, ALogThatCannotBeWrittenIsNoticed) {
    expectLostLogNoticed(disk() + "/module.log");
}

// Before: exit 0 and no word of the log that was never written. The full device is one of the
// test's own (OwnDevices), which a broken log writer may replace without harm.
TEST(ToolLog, ALogOnAFullDeviceIsNoticed) {
    OwnDevices devices;
    LXTEST_MAKE_OWN_DEVICES(devices);
    expectLostLogNoticed(devices.full());
    EXPECT_TRUE(devices.intact("full"));
}

// ---- the tool's own output ----------------------------------------------------------------

struct OutputRow {
    const char* name;
    std::vector<std::string> args;
    bool closedPipe;  // otherwise a full device of the test's own (OwnDevices)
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
    OwnDevices devices;
    if (!launch.stdoutClosedPipe) {
        LXTEST_MAKE_OWN_DEVICES(devices);
        launch.stdoutPath = devices.full();
    }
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

// ---- failures under --json ----------------------------------------------------------------

struct JsonFailureRow {
    const char* name;
    std::vector<std::string> args;
    std::string deviceFile;
    int exitCode;
    const char* errorSays;
    // A detail the object carries: its key, and a text its value (or one of its entries) holds;
    // a null text: the key is there, with null.
    const char* key;
    const char* keyHolds;
};

void PrintTo(const JsonFailureRow& row, std::ostream* os) {
    *os << row.name;
}

class ToolJsonFailure : public ::testing::TestWithParam<JsonFailureRow> {};

// Before: stdout stayed empty, so a script had nothing to parse. Now one line, one object, with
// the exit code and what is known; stderr says it as before.
TEST_P(ToolJsonFailure, PrintsOneObjectWithTheErrorAndTheExitCode) {
    const JsonFailureRow& row = GetParam();
    const ToolRun run = runTool(row.args, row.deviceFile);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    ASSERT_FALSE(run.out.empty()) << run.err;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;  // one line
    const QJsonObject o = jsonOf(run);
    EXPECT_EQ(o.value(QStringLiteral("exitCode")).toInt(-1), row.exitCode) << run.out;
    const std::string error = o.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_TRUE(contains(error, row.errorSays)) << run.out;
    EXPECT_TRUE(contains(run.err, "lxcam: " + error)) << run.err;  // the same words on stderr
    if (row.key != nullptr) {
        const QJsonValue detail = o.value(QLatin1String(row.key));
        ASSERT_FALSE(detail.isUndefined()) << run.out;
        if (row.keyHolds == nullptr) {
            EXPECT_TRUE(detail.isNull()) << run.out;
        } else {
            const QString text = detail.isArray()
                                     ? QString::fromUtf8(QJsonDocument(detail.toArray()).toJson())
                                     : detail.toString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(row.keyHolds))) << run.out;
        }
    }
}

std::vector<std::string> module(const char* family, std::vector<std::string> rest) {
    std::vector<std::string> args{"--plugins", LXCAM_TEST_PLUGINS, "--family", family};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolJsonFailure,
    ::testing::Values(JsonFailureRow{"BadArgument",
                                     {"--json", "grab", "1", "--frames", "none"},
                                     {},
                                     2,
                                     "--frames: 'none'",
                                     nullptr,
                                     nullptr},
                      // Read after the bad option, --json still gets its object.
                      JsonFailureRow{"BadArgumentBeforeJson",
                                     {"grab", "1", "--frames", "none", "--json"},
                                     {},
                                     2,
                                     "--frames: 'none'",
                                     nullptr,
                                     nullptr},
                      JsonFailureRow{"SaveTarget",
                                     {"grab", "1", "--json", "--save", "/nonexistent/x.txt"},
                                     {},
                                     2,
                                     "--save: ",
                                     nullptr,
                                     nullptr},
                      JsonFailureRow{"ModuleMissing",
                                     {"--json", "--module", "/nonexistent/lxCam_7.so", "list"},
                                     {},
                                     3,
                                     "module not found",
                                     "module",
                                     "/nonexistent/lxCam_7.so"},
                      JsonFailureRow{"ModuleCreatesNoCamera",
                                     module("994", {"grab", "1", "--json"}),
                                     {},
                                     3,
                                     "the module created no camera object",
                                     "module",
                                     "lxCam_994.so"},
                      JsonFailureRow{"NoCameraWithTheKey",
                                     {"grab", "7", "--json"},
                                     {},
                                     4,
                                     "no camera with the key '7'",
                                     "cameras",
                                     "SimCam-U3640C SIM-U3-0002"},
                      JsonFailureRow{"OpenRefused",
                                     module("990", {"grab", "Refusing open-0001", "--json"}),
                                     {},
                                     5,
                                     "refused to open",
                                     "refusal",
                                     nullptr},
                      JsonFailureRow{"StartRefused",
                                     module("990", {"grab", "Refusing start-0002", "--json"}),
                                     {},
                                     6,
                                     "refused to start",
                                     "camera",
                                     "Refusing start-0002"},
                      JsonFailureRow{"DeviceFileUnusable",
                                     {"list", "--json"},
                                     "/nonexistent/devices.ini",
                                     10,
                                     "device file is unusable",
                                     "deviceFileError",
                                     "/nonexistent/devices.ini"},
                      JsonFailureRow{"LogFileCannotBeOpened",
                                     {"grab", "1", "--json", "--log", "/nonexistent/x.log"},
                                     {},
                                     1,
                                     "cannot write the log file /nonexistent/x.log",
                                     nullptr,
                                     nullptr}),
    [](const ::testing::TestParamInfo<JsonFailureRow>& p) { return std::string(p.param.name); });

// ---- signals ------------------------------------------------------------------------------

struct SignalRow {
    const char* name;
    int signal;
    int exitCode;
};

void PrintTo(const SignalRow& row, std::ostream* os) {
    *os << row.name;
}

class ToolSignals : public ::testing::TestWithParam<SignalRow> {};

// Each ends the grab as Ctrl-C does (camera stopped, closed, deleted; summary and JSON), with
// 128 + the signal's number. Before, a hang-up (a closed terminal or SSH session) ended lxcam
// at once, without a summary and with the camera still held.
TEST_P(ToolSignals, EndLikeCtrlCWithTheirOwnCode) {
    const int signal = GetParam().signal;
    Launch launch;
    launch.args = {"grab", "1", "--mode", "hardware", "--timeout", "60000", "--json", "--verbose"};
    // Once the camera is open, the grab's handlers are in place.
    launch.whileRunning = [signal](pid_t pid, const std::string& err) {
        if (!contains(err, "Successfully open camera"))
            return false;
        kill(pid, signal);
        return true;
    };
    const ToolRun run = runTool(launch);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    EXPECT_LT(run.seconds, 30.0);
    EXPECT_EQ(jsonOf(run).value(QStringLiteral("stopReason")).toString(),
              QStringLiteral("interrupted"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolSignals,
                         ::testing::Values(SignalRow{"Terminate", SIGTERM, 143},
                                           SignalRow{"HangUp", SIGHUP, 129},
                                           SignalRow{"Interrupt", SIGINT, 130}),
                         [](const ::testing::TestParamInfo<SignalRow>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
