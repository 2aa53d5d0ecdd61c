// Orderings the stand-in must keep between its own checks and the system's state, checked
// deterministically: this program defines flock() and stat() itself, so the stand-in's calls of
// them come here first, and a test can act at the exact moment between two of its steps.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>

#include "StandInFixture.h"

namespace {

// Run once, at the next call that matches; then disarmed.
std::atomic<std::function<void()>*> g_beforeUnlock{nullptr};
std::atomic<std::function<void(const char*)>*> g_afterStat{nullptr};

}  // namespace

// Runs the armed hook just before a lock is let go.
extern "C" int flock(int fd, int operation) __THROW {
    using Fn = int (*)(int, int);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "flock"));
    if ((operation & LOCK_UN) != 0) {
        if (std::function<void()>* hook = g_beforeUnlock.exchange(nullptr))
            (*hook)();
    }
    return real(fd, operation);
}

// Runs the armed hook just after a path was looked at.
extern "C" int stat(const char* __restrict path, struct stat* __restrict buf) __THROW {
    using Fn = int (*)(const char*, struct stat*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "stat"));
    const int result = real(path, buf);
    if (std::function<void(const char*)>* hook = g_afterStat.exchange(nullptr))
        (*hook)(path);
    return result;
}

namespace standin {
namespace {

std::string freshFolder() {
    std::string pattern = testing::TempDir() + "standin_interposed_XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        return {};
    char absolute[PATH_MAX];
    return realpath(pattern.c_str(), absolute) != nullptr ? absolute : pattern;
}

using Interposed = StandInTest;

// A handle destroyed lets go of the process lock before the camera counts as free here, both
// under the camera's lock: another handle of this process that opens the camera as soon as it
// is free must not find the lock file still locked, and be told another process holds it. The
// hook starts that opening just before the lock file is let go and gives it time to finish;
// kept out by the camera's lock, it opens once the destroy is over.
TEST_F(Interposed, TheProcessLockGoesBeforeTheCameraIsFree) {
    void* first = openFirst();
    void* second = nullptr;
    ASSERT_EQ(MV_CC_CreateHandle(&second, list().pDeviceInfo[0]), MV_OK);

    std::future<int> opened;
    std::function<void()> hook = [&] {
        opened = std::async(std::launch::async,
                            [second] { return MV_CC_OpenDevice(second, MV_ACCESS_EXCLUSIVE, 0); });
        // Long enough for a free camera to open on a busy machine; a wait that ends early only
        // means this run would not have seen the fault.
        opened.wait_for(std::chrono::milliseconds(500));
    };
    g_beforeUnlock = &hook;
    EXPECT_EQ(MV_CC_DestroyHandle(first), MV_OK);
    g_beforeUnlock = nullptr;
    ASSERT_TRUE(opened.valid()) << "the destroy let go of no lock";
    MvSimRefusal refusal{};
    const int result = opened.get();
    MvSim_GetLastRefusal("SN1", &refusal);
    EXPECT_EQ(result, MV_OK) << refusal.text;
    EXPECT_EQ(MV_CC_DestroyHandle(second), MV_OK);
}

// The device file's path replaced between its check and its opening: what was opened is
// checked again, and refused unless it is a regular file.
TEST_F(Interposed, TheOpenedDeviceFileIsCheckedAgain) {
    const std::string folder = freshFolder();
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/devices.ini";
    const std::string fifo = folder + "/fifo";
    const std::string zero = folder + "/zero";
    struct Case {
        const char* name;
        std::string replacement;
        std::string reason;
    };
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    const Case cases[] = {{"FIFO without a writer", fifo, "is not a regular file"},
                          {"endless device", zero, "is not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(
                "[camera]\nmodel=M\nserial=S\ntransport=usb\nwidth=8\nheight=8\n"
                "pixel_type=mono8\n",
                f);
            std::fclose(f);
        }
        bool swapped = false;
        std::function<void(const char*)> hook = [&](const char* looked) {
            if (path == looked)
                swapped = rename(c.replacement.c_str(), path.c_str()) == 0;
            else
                g_afterStat = &hook;  // not the device file: wait for it
        };
        g_afterStat = &hook;
        setenv("MVSIM_DEVICES", path.c_str(), 1);
        testing::internal::CaptureStderr();
        MvSim_Reset();
        testing::internal::GetCapturedStderr();
        g_afterStat = nullptr;
        unsetenv("MVSIM_DEVICES");
        ASSERT_TRUE(swapped);
        std::string error(MvSim_DeviceFileError(nullptr, 0) + 1, '\0');
        error.resize(MvSim_DeviceFileError(&error[0], static_cast<uint32_t>(error.size())));
        EXPECT_EQ(error, "MVSIM_DEVICES=" + path + ": " + c.reason);
        EXPECT_EQ(list().nDeviceNum, 0u);
        unlink(path.c_str());
    }
    MvSim_Reset();
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

}  // namespace
}  // namespace standin
