// The device file of the simulated cameras ($MVSIM_DEVICES): any bytes, read at a reset. Either
// the stand-in lists cameras it can open, each with a usable size, or it lists none and says why,
// naming the file and, for a line of the text, a line that exists. Never the built-in cameras in
// place of a broken file.
//
// Input: the file's text.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "MvSimControl.h"

namespace {

const std::string& filePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/lxcam_devices_fuzz_" +
               std::to_string(getpid()) + ".ini";
    }();
    return path;
}

void writeFile(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(filePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The stand-in says why a file was refused on stderr too; at thousands of inputs a second that
// would drown the fuzzer's own report.
void resetQuietly() {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    MvSim_Reset();
    ::dup2(saved, STDERR_FILENO);
    ::close(null);
    ::close(saved);
}

std::size_t lineCount(const std::uint8_t* data, std::size_t size) {
    std::size_t lines = 1;
    for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        setenv("MVSIM_DEVICES", filePath().c_str(), 1);
        unsetenv("MVSIM_SIM");
        unsetenv("MVSIM_GENICAM");
        return true;
    }();
    (void)ready;
    writeFile(data, size);
    resetQuietly();
    MvSim_SetJournalEnabled(0);

    char reason[512];
    const std::uint32_t length = MvSim_DeviceFileError(reason, sizeof(reason));
    FUZZ_CHECK(std::strlen(reason) == std::min<std::size_t>(length, sizeof(reason) - 1));
    MvDeviceInfoList list;
    std::memset(&list, 0, sizeof(list));
    FUZZ_CHECK(MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list) == MV_OK);
    FUZZ_CHECK(list.nDeviceNum <= MV_MAX_DEVICE_NUM);

    if (length > 0) {
        FUZZ_CHECK(list.nDeviceNum == 0);
        const std::string prefix = "MVSIM_DEVICES=" + filePath() + ": ";
        FUZZ_CHECK(std::strncmp(reason, prefix.c_str(), prefix.size()) == 0);
        const char* rest = reason + prefix.size();
        if (std::strncmp(rest, "line ", 5) == 0) {
            const unsigned long line = std::strtoul(rest + 5, nullptr, 10);
            FUZZ_CHECK(line >= 1 && line <= lineCount(data, size));
        }
        return 0;
    }
    // A file that was taken: every camera it lists opens with the size it was given. Opening
    // them all would be slow for hundreds of cameras; the first and the last show the records.
    if (list.nDeviceNum == 0)
        return 0;
    for (const std::uint32_t i : {0u, list.nDeviceNum - 1}) {
        void* handle = nullptr;
        FUZZ_CHECK(MV_CC_CreateHandle(&handle, list.pDeviceInfo[i]) == MV_OK);
        const int opened = MV_CC_OpenDevice(handle, 1, 0);
        // Only a frame pool too large for memory may refuse the open.
        FUZZ_CHECK(opened == MV_OK || opened == MVSIM_E_PARAMETER);
        if (opened == MV_OK) {
            MvIntValue width, height;
            std::memset(&width, 0, sizeof(width));
            std::memset(&height, 0, sizeof(height));
            FUZZ_CHECK(MV_CC_GetWidth(handle, &width) == MV_OK);
            FUZZ_CHECK(MV_CC_GetHeight(handle, &height) == MV_OK);
            FUZZ_CHECK(width.nCurValue >= 1 && width.nCurValue <= 65535);
            FUZZ_CHECK(height.nCurValue >= 1 && height.nCurValue <= 65535);
        }
        FUZZ_CHECK(MV_CC_DestroyHandle(handle) == MV_OK);
    }
    return 0;
}
