// The device file ($MVSIM_DEVICES) and the environment: what a file describes, the files that
// load, the messages for those that do not (file, line and key), which files are read at all, and
// MVSIM_SIM=0.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "StandInFixture.h"

namespace standin {
namespace {

// Cameras of 7 lines each, serials C1, C2, ...
std::string manyCameras(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        text += "[camera]\nmodel = M\nserial = C" + std::to_string(i) +
                "\ntransport = gige\nwidth = 8\nheight = 8\npixel_type = mono8\n";
    }
    return text;
}

std::string deviceFileError() {
    const uint32_t length = MvSim_DeviceFileError(nullptr, 0);
    std::string text(length + 1, '\0');
    EXPECT_EQ(MvSim_DeviceFileError(&text[0], length + 1), length);
    text.resize(length);
    return text;
}

class DeviceFile : public StandInTest {
protected:
    void TearDown() override {
        unsetenv("MVSIM_DEVICES");
        unsetenv("MVSIM_SIM");
        StandInTest::TearDown();
        std::remove(m_path.c_str());
    }
    // Writes text as the device file and resets the stand-in onto it; answers its stderr.
    std::string load(const std::string& text) {
        std::ofstream(m_path, std::ios::binary) << text;
        setenv("MVSIM_DEVICES", m_path.c_str(), 1);
        testing::internal::CaptureStderr();
        MvSim_Reset();
        return testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> serials() {
        const MvDeviceInfoList l = list();
        std::vector<std::string> s;
        for (uint32_t i = 0; i < l.nDeviceNum; ++i) s.push_back(serialOf(l.pDeviceInfo[i]));
        return s;
    }

    // What the device file may not be, each refused quickly with the file's name and what it is: no
    // read that never ends (or fills the memory) may take long. Wide, for a busy machine.
    void expectRefused(const std::string& path, const std::string& reason) {
        setenv("MVSIM_DEVICES", path.c_str(), 1);
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        MvSim_Reset();
        testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << path;
        EXPECT_EQ(deviceFileError(), "MVSIM_DEVICES=" + path + ": " + reason);
        EXPECT_TRUE(serials().empty()) << path;
    }

    // A folder of the test's own keeps suites that run at the same time off each other's file.
    TempFolder m_folder;
    std::string m_path = m_folder.path("devices.ini");
};

// Every name of the pixel_type key, in any case, gives its code.
TEST_F(DeviceFile, PixelTypeNames) {
    const std::pair<const char*, uint32_t> names[] = {
        {"mono8", MV_PIXEL_MONO8},        {"Mono10", MV_PIXEL_MONO10},
        {"MONO12", MV_PIXEL_MONO12},      {"mono16", MV_PIXEL_MONO16},
        {"BayerRG8", MV_PIXEL_BAYER_RG8}, {"bayerrg16", MV_PIXEL_BAYER_RG16},
        {"rgb8", MV_PIXEL_RGB8_PACKED},   {"rgb8_packed", MV_PIXEL_RGB8_PACKED},
        {"BGR8", MV_PIXEL_BGR8_PACKED},   {"bgr8_packed", MV_PIXEL_BGR8_PACKED},
        {"rgba8", MV_PIXEL_RGBA8_PACKED}, {"rgba8_packed", MV_PIXEL_RGBA8_PACKED},
        {"BGRA8", MV_PIXEL_BGRA8_PACKED}, {"bgra8_packed", MV_PIXEL_BGRA8_PACKED},
        {"rgb16", MV_PIXEL_RGB16_PACKED}, {"rgb16_packed", MV_PIXEL_RGB16_PACKED},
        {"0x01100005", MV_PIXEL_MONO12},
    };
    for (const auto& [name, code] : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(load(std::string("[camera]\nmodel=M\nserial=S\ntransport=usb\nwidth=8\n"
                                   "height=2\npixel_type=") +
                       name + "\n"),
                  "");
        void* h = nullptr;
        ASSERT_EQ(MV_CC_CreateHandle(&h, list().pDeviceInfo[0]), MV_OK);
        ASSERT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);
        MvEnumValue p{};
        ASSERT_EQ(MV_CC_GetPixelFormat(h, &p), MV_OK);
        EXPECT_EQ(p.nCurValue, code);
        MV_CC_DestroyHandle(h);
    }
}

TEST_F(DeviceFile, DescribesTheCameras) {
    const std::string err = load(
        "# two cameras\n"
        "[camera]\n"
        "model = Line Scan-9\n"
        "serial=LS9\n"
        "transport = GigE\n"
        "width = 4096\r\n"
        "height = 2\n"
        "pixel_type = rgb16\n"
        "frame_rate = 0\n"
        "exposure_min = 1.5\n"
        "exposure_max = 20\n"
        "gain_min = -3\n"
        "gain_max = 3\n"
        "\n"
        "; defaults for the rest\n"
        "[camera]\n"
        "model = U\n"
        "serial = U1\n"
        "transport = usb\n"
        "width = 8\n"
        "height = 0x10\n"
        "pixel_type = 0x02200016\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(serials(), (std::vector<std::string>{"LS9", "U1"}));

    const MvDeviceInfoList l = list();
    EXPECT_EQ(modelOf(l.pDeviceInfo[0]), "Line Scan-9");
    EXPECT_EQ(l.pDeviceInfo[1]->nTLayerType, MV_USB_DEVICE);
    struct Read {
        uint32_t width, height, pixelType;
        float exposureMin, exposureMax, gainMin, gainMax;
    };
    const Read expected[] = {{4096, 2, MV_PIXEL_RGB16_PACKED, 1.5f, 20, -3, 3},
                             {8, 16, MV_PIXEL_RGBA8_PACKED, 15, 1000000, 0, 24}};
    for (uint32_t i = 0; i < 2; ++i) {
        void* h = nullptr;
        ASSERT_EQ(MV_CC_CreateHandle(&h, l.pDeviceInfo[i]), MV_OK);
        ASSERT_EQ(MV_CC_OpenDevice(h, 1, 0), MV_OK);
        MvIntValue w{}, hh{};
        MvEnumValue p{};
        MvFloatValue e{}, g{};
        MV_CC_GetWidth(h, &w);
        MV_CC_GetHeight(h, &hh);
        MV_CC_GetPixelFormat(h, &p);
        MV_CC_GetExposureTime(h, &e);
        MV_CC_GetGain(h, &g);
        EXPECT_EQ(w.nCurValue, expected[i].width) << i;
        EXPECT_EQ(hh.nCurValue, expected[i].height) << i;
        EXPECT_EQ(p.nCurValue, expected[i].pixelType) << i;
        EXPECT_EQ(e.fMin, expected[i].exposureMin) << i;
        EXPECT_EQ(e.fMax, expected[i].exposureMax) << i;
        EXPECT_EQ(g.fMin, expected[i].gainMin) << i;
        EXPECT_EQ(g.fMax, expected[i].gainMax) << i;
    }
}

// What a host can list in full, a byte-order mark at the start, one serial under two models
// and ranges that hold one value or are open on one side.
TEST_F(DeviceFile, UsualFilesLoad) {
    const std::string one =
        "[camera]\nmodel = M\nserial = S\ntransport = gige\nwidth = 8\nheight = 8\n"
        "pixel_type = mono8\n";
    struct Case {
        const char* name;
        std::string text;
        size_t cameras;
    };
    const Case cases[] = {
        {"256 cameras", manyCameras(256), 256},
        {"byte-order mark", "\xEF\xBB\xBF" + one, 1},
        {"byte-order mark before a comment", "\xEF\xBB\xBF# cameras\n" + one, 1},
        {"one serial under two models",
         one + "[camera]\nmodel = N\nserial = S\n"
               "transport = usb\nwidth = 8\nheight = 8\n"
               "pixel_type = mono8\n",
         2},
        {"ranges of one value", one + "exposure_min = 500\nexposure_max = 500\ngain_min = 24\n", 1},
        {"bounds that are not numbers", one + "exposure_min = nan\ngain_max = nan\ngain_min = 99\n",
         1},
        {"section name and keys in any case",
         "[ Camera ]\nMODEL = M\nSerial = S\nTRANSPORT = gige\nWidth = 8\nheight = 8\n"
         "Pixel_Type = mono8\n",
         1},
        {"indented comments, tabs and no newline at the end",
         "  # cameras\n\t; one\n[camera]\nmodel\t=\tM\nserial = S\ntransport = gige\nwidth = 8\n"
         "height = 8\npixel_type = mono8",
         1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.text), "") << c.name;
        EXPECT_EQ(MvSim_DeviceFileError(nullptr, 0), 0u) << c.name << ": " << deviceFileError();
        EXPECT_EQ(serials().size(), c.cameras) << c.name;
    }
    EXPECT_EQ(serials().back(), "S");
}

TEST_F(DeviceFile, WithoutCamerasListsNone) {
    EXPECT_EQ(load("# nothing here\n"), "");
    EXPECT_TRUE(serials().empty());
}

// A file with an error gives no simulated cameras at all: a script asking for camera 1 must not
// get a built-in camera in place of the one its file describes.
TEST_F(DeviceFile, UnusableFileGivesNoCamerasAndNamesFileLineAndKey) {
    const std::string good =
        "[camera]\nmodel = M\nserial = S\ntransport = gige\nwidth = 8\nheight = 8\n"
        "pixel_type = mono8\n";
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"unknown key", good + "colour = red\n", "line 8, key colour: unknown key"},
        {"unknown section", "[lens]\n", "line 1: only [camera] sections are known"},
        {"key outside section", "model = M\n" + good,
         "line 1, key model: key outside a [camera] section"},
        {"no equals sign", good + "width\n", "line 8: expected key = value"},
        {"missing width",
         "[camera]\nmodel=M\nserial=S\ntransport=usb\nheight=8\npixel_type=mono8\n",
         "line 1: [camera] without width"},
        {"bad transport", good + "[camera]\ntransport = serial\n",
         "line 9, key transport: must be gige or usb"},
        {"unknown pixel type name", good + "[camera]\npixel_type = sepia12\n",
         "line 9, key pixel_type: unknown pixel type 'sepia12'"},
        // Catches a value checked with the whole section being reported at the [camera] line.
        {"unsupported pixel type code on its own line",
         "[camera]\nmodel=M\nserial=S\ntransport=usb\nwidth=8\npixel_type=0x7FFFFFFF\nheight=8\n",
         "line 6, key pixel_type: pixel type is none of"},
        {"width out of range",
         good + "[camera]\nmodel=N\nserial=T\ntransport=usb\nwidth=70000\n"
                "height=1\npixel_type=mono8\n",
         "line 12, key width: width and height must lie in 1 .. 65535"},
        {"height zero",
         "[camera]\nheight=0\nmodel=M\nserial=S\ntransport=usb\nwidth=8\npixel_type=mono8\n",
         "line 2, key height: width and height must lie in 1 .. 65535"},
        {"negative number", good + "[camera]\nwidth = -8\n",
         "line 9, key width: is not a whole number"},
        {"serial too long", good + "[camera]\nserial = 12345678901234567\n",
         "line 9, key serial: is longer than 16 bytes"},
        {"key given twice", good + "width = 9\n",
         "line 8, key width: given twice (first on line 5)"},
        {"number with junk", good + "[camera]\nframe_rate = 60fps\n",
         "line 9, key frame_rate: is not a number"},
        // Catches a zero byte cutting the reason short, or a terminal escape passed through.
        {"unprintable key", good + std::string("co\0l\x1b = 1\n", 10),
         "line 8, key co\\x00l\\x1B: unknown key"},
        {"very long key", good + std::string(100, 'k') + " = 1\n",
         "line 8, key " + std::string(64, 'k') + "...: unknown key"},
        {"negative pixel clock", good + "pixel_clock = -1\n",
         "line 8, key pixel_clock: pixel clock must be 0 or a positive number"},
        {"missing pixel type", "[camera]\nmodel=M\nserial=S\ntransport=usb\nwidth=8\nheight=8\n",
         "line 1: [camera] without pixel_type"},
        // An empty range refuses every value set; the line is the bound the file gave.
        {"exposure minimum above the default maximum", good + "exposure_min = 2000000\n",
         "line 8, key exposure_min: exposure_min lies above exposure_max"},
        {"exposure maximum below the default minimum", good + "exposure_max = 10\n",
         "line 8, key exposure_max: exposure_min lies above exposure_max"},
        {"gain minimum above the default maximum", good + "gain_min = 30\n",
         "line 8, key gain_min: gain_min lies above gain_max"},
        {"gain range inverted",
         good + "gain_max = 2\n[camera]\nmodel=N\nserial=T\ntransport=usb\nwidth=8\n"
                "height=8\npixel_type=mono8\ngain_max = 1\ngain_min = 1.5\n",
         "line 17, key gain_min: gain_min lies above gain_max"},
        // The host's key "M S" would open the first one; both serial lines are named.
        {"same model and serial twice",
         good + "[camera]\nmodel = N\nserial = S\ntransport = usb\nwidth = 8\nheight = 8\n"
                "pixel_type = mono8\n[camera]\nserial = S\nmodel = M\ntransport = usb\n"
                "width = 8\nheight = 8\npixel_type = mono8\n",
         "line 16, key serial: model 'M' with serial 'S' given twice (first on line 3)"},
        // A C string would end at the zero byte and keep what comes before it.
        {"NUL byte in a serial", good + std::string("[camera]\nserial = S\0X\n", 20),
         "line 9, key serial: has a NUL byte after 'S'"},
        {"NUL byte in a number", good + std::string("[camera]\nwidth = 8\0000\n", 22),
         "line 9, key width: has a NUL byte after '8'"},
        // Only at the start of the file.
        {"byte-order mark further down", good + "\xEF\xBB\xBFwidth = 8\n",
         "line 8, key \\xEF\\xBB\\xBFwidth: unknown key"},
        {"section without its closing bracket", "[camera\n",
         "line 1: only [camera] sections are known"},
        // A camera is checked when the next section starts, after that header's own check.
        {"incomplete camera before the next one", "[camera]\nmodel = M\n" + good,
         "line 1: [camera] without serial"},
        {"unknown section after an incomplete camera", "[camera]\nmodel = M\n[lens]\n",
         "line 3: only [camera] sections are known"},
        {"empty section at the end", good + "[camera]\n", "line 8: [camera] without model"},
        {"key given twice in another case", good + "Width = 9\n",
         "line 8, key width: given twice (first on line 5)"},
        {"second equals sign in a value", good + "[camera]\nwidth = 8 = 8\n",
         "line 9, key width: is not a whole number"},
        // The first fault in the order of the text, not a later line's syntax.
        {"bad value before a line without equals sign", good + "[camera]\nwidth = -8\nwidth\n",
         "line 9, key width: is not a whole number"},
        {"negative frame rate", good + "frame_rate = -1\n",
         "line 8, key frame_rate: frame rate must be 0 or a positive number"},
        {"gain maximum below the default minimum", good + "gain_max = -1\n",
         "line 8, key gain_max: gain_min lies above gain_max"},
        {"257 cameras", manyCameras(257), "line 1793: more than 256 cameras, more than a host"},
        {"300 cameras", manyCameras(300), "line 1793: more than 256 cameras, more than a host"},
    };
    for (const Case& c : cases) {
        const std::string err = load(c.text);
        const std::string reason = "MVSIM_DEVICES=" + m_path + ": " + c.reason;
        EXPECT_EQ(deviceFileError().substr(0, reason.size()), reason) << c.name;
        EXPECT_EQ(err,
                  "MvCameraControl stand-in: " + deviceFileError() + "; no simulated cameras\n")
            << c.name;
        EXPECT_TRUE(serials().empty()) << c.name;
    }
    // A good file read afterwards clears the reason.
    EXPECT_EQ(load(good), "");
    EXPECT_EQ(MvSim_DeviceFileError(nullptr, 0), 0u);
    EXPECT_EQ(serials(), std::vector<std::string>{"S"});
}

TEST_F(DeviceFile, ReasonIsCutToTheBufferAndAlwaysTerminated) {
    load("[lens]\n");
    const uint32_t length = MvSim_DeviceFileError(nullptr, 0);
    ASSERT_GT(length, 8u);
    char small[8];
    std::memset(small, 'x', sizeof(small));
    EXPECT_EQ(MvSim_DeviceFileError(small, sizeof(small)), length);
    EXPECT_EQ(std::string(small), deviceFileError().substr(0, 7));
}

TEST_F(DeviceFile, MissingFileGivesNoCamerasAndTheReason) {
    const std::string absent = m_path + ".absent";
    setenv("MVSIM_DEVICES", absent.c_str(), 1);
    testing::internal::CaptureStderr();
    MvSim_Reset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(deviceFileError(),
              "MVSIM_DEVICES=" + absent + ": cannot read the file: No such file or directory");
    EXPECT_NE(err.find(absent), std::string::npos) << err;
    EXPECT_TRUE(serials().empty());
    unsetenv("MVSIM_DEVICES");
    MvSim_Reset();
    EXPECT_EQ(MvSim_DeviceFileError(nullptr, 0), 0u);
    EXPECT_EQ(serials().size(), 2u);
}

// An endless device: a zero device of the test's own, in its own folder, never the machine's.
// The stand-in refuses it by what stat says, before any open, so a folder on a mount without
// devices holds it as well.
TEST_F(DeviceFile, AnEndlessDeviceIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a device node of the test's own needs root (mknod)";
    const std::string zero = m_folder.path("zero");
    ASSERT_EQ(::mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)), 0) << std::strerror(errno);
    expectRefused(zero, "is a character device, not a regular file");
    std::remove(zero.c_str());
}

// Neither a FIFO without a writer nor a folder nor a large file may hang or fill memory.
TEST_F(DeviceFile, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
    const std::string dir = m_path + ".dir";
    const std::string fifo = m_path + ".fifo";
    const std::string large = m_path + ".large";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream out(large, std::ios::binary);
        out << "# padding\n" << std::string(2u << 20, '#') << "\n";
    }
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {fifo, "is a FIFO, not a regular file"},
        {dir, "is a directory, not a regular file"},
        {large, "larger than the limit of 1 MiB (2097163 bytes)"},
    };
    for (const Case& c : cases) expectRefused(c.path, c.reason);
    rmdir(dir.c_str());
    std::remove(fifo.c_str());
    std::remove(large.c_str());
}

TEST_F(DeviceFile, FileOfExactlyTheLimitIsRead) {
    const std::string camera =
        "[camera]\nmodel = M\nserial = S\ntransport = gige\nwidth = 8\nheight = 8\n"
        "pixel_type = mono8\n";
    std::string text = camera + "#";
    text += std::string((1u << 20) - text.size() - 1, '-') + "\n";
    ASSERT_EQ(text.size(), 1u << 20);
    EXPECT_EQ(load(text), "");
    EXPECT_EQ(serials(), std::vector<std::string>{"S"});
}

// A file that says it is empty but reads on and on (as the kernel's files do) is refused at the
// limit, not cut off there and read as if that were all of it.
TEST_F(DeviceFile, FileLongerThanItsSizeIsRefusedAtTheLimit) {
    int tried = 0;
    for (const char* path : {"/proc/self/pagemap", "/proc/kallsyms"}) {
        struct stat st {};
        if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
            access(path, R_OK) != 0)
            continue;
        ++tried;
        setenv("MVSIM_DEVICES", path, 1);
        testing::internal::CaptureStderr();
        MvSim_Reset();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(deviceFileError(), std::string("MVSIM_DEVICES=") + path +
                                         ": larger than the limit of 1 MiB (it grew while being "
                                         "read)");
        EXPECT_TRUE(serials().empty()) << path;
    }
    if (tried == 0)
        GTEST_SKIP() << "neither /proc/self/pagemap nor /proc/kallsyms can be read here";
}

// With the simulated cameras hidden the file is not read, so what is wrong with it stands in
// nobody's way; listed again, they bring its reason back.
TEST_F(DeviceFile, SimZeroLeavesTheFileUnread) {
    const std::string absent = m_path + ".absent";
    setenv("MVSIM_DEVICES", absent.c_str(), 1);
    setenv("MVSIM_SIM", "0", 1);
    testing::internal::CaptureStderr();
    MvSim_Reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(MvSim_DeviceFileError(nullptr, 0), 0u) << deviceFileError();
    EXPECT_TRUE(serials().empty());
    setenv("MVSIM_SIM", "1", 1);
    testing::internal::CaptureStderr();
    MvSim_Reset();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(deviceFileError(),
              "MVSIM_DEVICES=" + absent + ": cannot read the file: No such file or directory");
    // Hidden, the file's cameras are not there for the control functions either, and never
    // the built-in ones in their place.
    EXPECT_EQ(load("[camera]\nmodel=M\nserial=S\ntransport=usb\nwidth=8\nheight=8\n"
                   "pixel_type=mono8\n"),
              "");
    EXPECT_EQ(MvSim_HasLine0("S"), 1);
    setenv("MVSIM_SIM", "0", 1);
    MvSim_Reset();
    EXPECT_EQ(MvSim_HasLine0("S"), 0);
    EXPECT_EQ(MvSim_HasLine0("SIM-GE-0001"), 0);
}

TEST_F(DeviceFile, SimZeroHidesTheSimulatedCameras) {
    setenv("MVSIM_SIM", "0", 1);
    MvSim_Reset();
    EXPECT_TRUE(serials().empty());
    setenv("MVSIM_SIM", "1", 1);
    MvSim_Reset();
    EXPECT_EQ(serials().size(), 2u);
}

}  // namespace
}  // namespace standin
