#include "SimConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

#include "DeviceKeys.h"
#include "FramePattern.h"

namespace mvsim::sim {

namespace {

// Pixels per second read out by a simulated sensor unless its description says otherwise:
// 1280 x 1024 in about 5 ms, so that with the default exposure of 10 ms such a camera still
// makes 60 frames per second and takes triggers up to about 65 Hz.
constexpr double kDefaultPixelClock = 250e6;

MvSimDevice makeDevice(const char* model, const char* serial, uint32_t transport, uint32_t width,
                       uint32_t height, uint32_t pixelType) {
    MvSimDevice d;
    std::memset(&d, 0, sizeof(d));
    std::strncpy(d.model, model, sizeof(d.model));
    std::strncpy(d.serial, serial, sizeof(d.serial));
    d.transport = transport;
    d.width = width;
    d.height = height;
    d.pixelType = pixelType;
    d.frameRate = 60;
    d.exposureMin = 15;
    d.exposureMax = 1000000;
    d.gainMin = 0;
    d.gainMax = 24;
    d.pixelClock = kDefaultPixelClock;
    return d;
}

}  // namespace

std::vector<MvSimDevice> builtInDevices() {
    return {makeDevice("SimCam-GE1280M", "SIM-GE-0001", MVSIM_TRANSPORT_GIGE, 1280, 1024,
                       MV_PIXEL_MONO8),
            makeDevice("SimCam-U3640C", "SIM-U3-0002", MVSIM_TRANSPORT_USB, 640, 480,
                       MV_PIXEL_RGB8_PACKED)};
}

// Empty when the description is usable, otherwise why not; *faultyKey then names the device
// file's key that holds the unusable value.
std::string checkDevice(const MvSimDevice& d, std::string* faultyKey) {
    auto fault = [faultyKey](const char* key, const char* problem) {
        if (faultyKey != nullptr)
            *faultyKey = key;
        return std::string(problem);
    };
    if (d.transport != MVSIM_TRANSPORT_GIGE && d.transport != MVSIM_TRANSPORT_USB) {
        return fault("transport", "transport is neither GigE nor USB");
    }
    if (d.width < 1 || d.width > 65535)
        return fault("width", "width and height must lie in 1 .. 65535");
    if (d.height < 1 || d.height > 65535)
        return fault("height", "width and height must lie in 1 .. 65535");
    if (!isSimulatedPixelType(d.pixelType)) {
        return fault("pixel_type",
                     "pixel type is none of Mono8, Mono10, Mono12, Mono16, BayerRG8, BayerRG16, "
                     "RGB8, BGR8, RGBA8, BGRA8, RGB16");
    }
    if (!(d.frameRate >= 0) || std::isinf(d.frameRate)) {
        return fault("frame_rate", "frame rate must be 0 or a positive number");
    }
    if (!(d.pixelClock >= 0) || std::isinf(d.pixelClock)) {
        return fault("pixel_clock", "pixel clock must be 0 or a positive number");
    }
    // An empty range would refuse every value the host sets. A bound that is not a number
    // bounds nothing, so it leaves the range open on that side.
    if (d.exposureMin > d.exposureMax)
        return fault("exposure_min", "exposure_min lies above exposure_max");
    if (d.gainMin > d.gainMax)
        return fault("gain_min", "gain_min lies above gain_max");
    return {};
}

namespace {

std::string lineText(int line) {
    return "line " + std::to_string(line);
}

std::string nameOf(const char* field, size_t room) {
    return std::string(field, strnlen(field, room));
}

// Whether two cameras share model and serial; *first < *second are then the first such two. A
// host opens a camera by "model serial", so it could never reach the second one of a device
// file. (MvSim_SetDevices takes such twins: a real system lists a camera it sees on two
// interfaces twice, and hosts are tested against that.)
bool findRepeat(const std::vector<MvSimDevice>& devices, size_t& first, size_t& second) {
    std::map<std::pair<std::string, std::string>, size_t> seen;
    for (size_t j = 0; j < devices.size(); ++j) {
        const MvSimDevice& d = devices[j];
        const auto [it, added] = seen.emplace(
            std::make_pair(nameOf(d.model, sizeof(d.model)), nameOf(d.serial, sizeof(d.serial))),
            j);
        if (!added) {
            first = it->second;
            second = j;
            return true;
        }
    }
    return false;
}

// One line of an INI text that says something: a [section] header or a key = value line.
struct IniLine {
    int number = 0;
    bool header = false;
    bool closed = false;  // a header ends with ']'
    std::string name;     // the header's name or the key, trimmed, as written
    std::string value;    // trimmed
};

// The INI syntax of the device file, line by line: headers, keys with values, whole-line comments
// (# or ;), blank lines, a byte-order mark at the start. Qt's QSettings would do it all at once,
// but it sorts the keys, unescapes values and forgets line numbers, and the file's messages name
// the line and are given for the first fault in the order of the text.
class IniReader {
public:
    explicit IniReader(const std::string& text) : m_in(withoutBom(text)) {}

    enum class Read { Line, End, Fault };

    // The next header or key line, the end of the text, or a line that is neither (a fault, with
    // error set).
    Read next(IniLine& line, std::string& error) {
        std::string raw;
        while (std::getline(m_in, raw)) {
            ++m_number;
            const std::string text = trim(raw);
            if (text.empty() || text[0] == '#' || text[0] == ';')
                continue;
            line = IniLine{};
            line.number = m_number;
            line.header = text.front() == '[';
            if (line.header) {
                line.closed = text.back() == ']';
                if (line.closed)
                    line.name = trim(text.substr(1, text.size() - 2));
                return Read::Line;
            }
            const auto eq = text.find('=');
            if (eq == std::string::npos) {
                error = lineText(m_number) + ": expected key = value";
                return Read::Fault;
            }
            line.name = trim(text.substr(0, eq));
            line.value = trim(text.substr(eq + 1));
            return Read::Line;
        }
        return Read::End;
    }

private:
    // Editors on Windows start a UTF-8 file with a byte-order mark.
    static std::string withoutBom(const std::string& text) {
        const char bom[] = "\xEF\xBB\xBF";
        return text.compare(0, 3, bom) == 0 ? text.substr(3) : text;
    }

    std::istringstream m_in;
    int m_number = 0;
};

// The [camera] sections of a device file as the reader gives their lines: which keys a camera
// takes, each value's check, the keys a camera needs and the checks of a whole camera. Every
// answer is empty or the message for the file, naming the line and the key at fault.
class CameraSections {
public:
    std::string header(const IniLine& line) {
        const std::string where = lineText(line.number);
        if (!line.closed || lower(line.name) != "camera")
            return where + ": only [camera] sections are known";
        std::string problem = finish();
        if (!problem.empty())
            return problem;
        // A host's list has no room for more: the rest would vanish from it unnoticed.
        if (m_devices.size() == MV_MAX_DEVICE_NUM) {
            return where + ": more than " + std::to_string(MV_MAX_DEVICE_NUM) +
                   " cameras, more than a host can list";
        }
        m_devices.push_back(builtInDevices().front());
        std::memset(m_devices.back().model, 0, sizeof(m_devices.back().model));
        std::memset(m_devices.back().serial, 0, sizeof(m_devices.back().serial));
        m_seen.clear();
        m_sectionLine = line.number;
        return {};
    }

    std::string key(const IniLine& line) {
        const std::string key = lower(line.name);
        const std::string where = lineText(line.number) + ", key " + shown(key);
        if (m_sectionLine == 0)
            return where + ": key outside a [camera] section";
        const int first = lineOf(key);
        if (first != 0)
            return where + ": given twice (first on line " + std::to_string(first) + ")";
        // A C string would end there, cutting the value short without a word.
        const auto nul = line.value.find('\0');
        const std::string problem =
            nul != std::string::npos
                ? "has a NUL byte after '" + shown(line.value.substr(0, nul)) + "'"
                : setField(m_devices.back(), key, line.value);
        if (!problem.empty())
            return where + ": " + problem;
        m_seen.push_back({key, line.number});
        return {};
    }

    // The checks of the section being read, at the next header or the end of the text.
    std::string finish() {
        static const char* const required[] = {"model", "serial", "transport",
                                               "width", "height", "pixel_type"};
        if (m_sectionLine == 0)
            return {};
        for (const char* key : required) {
            if (lineOf(key) == 0)
                return lineText(m_sectionLine) + ": [camera] without " + key;
        }
        m_serialLines.push_back(lineOf("serial"));
        std::string key;
        const std::string problem = checkDevice(m_devices.back(), &key);
        if (problem.empty())
            return {};
        // A range is emptied by the bound the file gave; the other one may be the default.
        const auto minimum = key.rfind("_min");
        if (lineOf(key) == 0 && minimum != std::string::npos && minimum + 4 == key.size())
            key = key.substr(0, minimum) + "_max";
        const int line = lineOf(key) != 0 ? lineOf(key) : m_sectionLine;
        return lineText(line) + ", key " + key + ": " + problem;
    }

    // After the last section: two cameras a host could not tell apart.
    std::string repeats() const {
        size_t first = 0, again = 0;
        if (!findRepeat(m_devices, first, again))
            return {};
        const MvSimDevice& d = m_devices[again];
        return lineText(m_serialLines[again]) + ", key serial: model '" +
               shown(nameOf(d.model, sizeof(d.model))) + "' with serial '" +
               shown(nameOf(d.serial, sizeof(d.serial))) + "' given twice (first on line " +
               std::to_string(m_serialLines[first]) + ")";
    }

    std::vector<MvSimDevice> take() { return std::move(m_devices); }

private:
    struct Seen {
        std::string key;
        int line;
    };

    // The line of a key of the current section, 0 if it was not given.
    int lineOf(const std::string& key) const {
        for (const Seen& s : m_seen) {
            if (s.key == key)
                return s.line;
        }
        return 0;
    }

    std::vector<MvSimDevice> m_devices;
    std::vector<int> m_serialLines;  // per camera, the line of its serial
    std::vector<Seen> m_seen;        // keys of the current section
    int m_sectionLine = 0;
};

}  // namespace

// Parses the text of a device file. On failure answers false and sets error to a message that
// starts "line N" and names the key whose value is at fault, where there is one.
bool parseDeviceFile(const std::string& text, std::vector<MvSimDevice>& devices,
                     std::string& error) {
    IniReader reader(text);
    CameraSections cameras;
    IniLine line;
    IniReader::Read read;
    while ((read = reader.next(line, error)) == IniReader::Read::Line) {
        error = line.header ? cameras.header(line) : cameras.key(line);
        if (!error.empty())
            return false;
    }
    if (read == IniReader::Read::Fault)
        return false;
    error = cameras.finish();
    if (error.empty())
        error = cameras.repeats();
    if (!error.empty())
        return false;
    devices = cameras.take();
    return true;
}

namespace {

const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string tooLarge(uint64_t size) {
    return "larger than the limit of 1 MiB (" + std::to_string(size) + " bytes)";
}

// Reads a device file: a regular file of at most kMaxDeviceFileBytes, or an error. Nothing but a
// regular file is opened, and the type is checked again on the opened descriptor (the path may
// have been replaced in between); O_NONBLOCK keeps a FIFO put there from blocking the open.
bool readDeviceFile(const char* path, std::string& text, std::string& error) {
    struct stat st {};
    if (::stat(path, &st) != 0) {
        error = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::string("is ") + fileKind(st.st_mode) + ", not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxDeviceFileBytes) {
        error = tooLarge(static_cast<uint64_t>(st.st_size));
        return false;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
    bool ok = true;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "is not a regular file";
        ok = false;
    }
    // Past the limit by at most one chunk, which tells a file that grew since the stat. Whole
    // chunks: some of the kernel's files refuse reads of odd sizes.
    text.clear();
    char chunk[16384];
    while (ok && text.size() <= kMaxDeviceFileBytes) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::string("cannot read the file: ") + std::strerror(errno);
            ok = false;
        }
        if (n <= 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (ok && text.size() > kMaxDeviceFileBytes) {
        error = "larger than the limit of 1 MiB (it grew while being read)";
        ok = false;
    }
    if (!ok)
        text.clear();
    return ok;
}

}  // namespace

// The devices of the file named by $MVSIM_DEVICES, or the built-in set when it is unset. A file
// that is missing or unusable gives no devices at all (never the built-in ones in its place):
// error then says why, naming the file, and the same line goes to stderr. With MVSIM_SIM=0 the
// simulated cameras are not listed, so the file is not read: what is wrong with it must not
// stand in the way of the GenICam cameras, which are then the only ones.
std::vector<MvSimDevice> configuredDevices(std::string& error) {
    error.clear();
    const char* path = std::getenv("MVSIM_DEVICES");
    if (path == nullptr || *path == '\0')
        return builtInDevices();
    const char* sim = std::getenv("MVSIM_SIM");
    if (sim != nullptr && std::strcmp(sim, "0") == 0)
        return {};
    std::string text;
    std::string problem;
    std::vector<MvSimDevice> devices;
    if (readDeviceFile(path, text, problem) && parseDeviceFile(text, devices, problem))
        return devices;
    error = std::string("MVSIM_DEVICES=") + path + ": " + problem;
    std::fprintf(stderr, "MvCameraControl stand-in: %s; no simulated cameras\n", error.c_str());
    return {};
}

}  // namespace mvsim::sim
