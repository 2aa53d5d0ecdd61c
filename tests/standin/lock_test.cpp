// One holder per simulated camera across processes: which lock folders are used, the names of
// the lock files, and what an opening refused by the lock leaves behind.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "StandInFixture.h"

namespace standin {
namespace {

// The descriptors this process has open.
size_t openDescriptors() {
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++n;
        closedir(dir);
    }
    return n;
}

MvSimRefusal refusalOf(const char* serial) {
    MvSimRefusal refusal{};
    EXPECT_EQ(MvSim_GetLastRefusal(serial, &refusal), MV_OK);
    return refusal;
}

// Each test gets a fresh folder of its own (absolute, whatever TMPDIR is) for its lock folders;
// the program's own lock folder is restored afterwards.
class Lock : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        m_saved = std::getenv("MVSIM_LOCK_DIR");
        std::string pattern = testing::TempDir() + "standin_lock_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr) << pattern;
        char absolute[PATH_MAX];
        ASSERT_NE(realpath(pattern.c_str(), absolute), nullptr);
        m_base = absolute;
    }
    void TearDown() override {
        setenv("MVSIM_LOCK_DIR", m_saved.c_str(), 1);
        StandInTest::TearDown();
        EXPECT_EQ(
            std::system(
                ("chmod -R u+rwx '" + m_base + "' 2>/dev/null; rm -rf '" + m_base + "'").c_str()),
            0);
    }
    // The camera ModelA SN1 alone, and a handle on it that is not opened yet.
    void* handleOnOneCamera() {
        const MvSimDevice d = device("ModelA", "SN1");
        EXPECT_EQ(MvSim_SetDevices(&d, 1), MV_OK);
        void* h = nullptr;
        EXPECT_EQ(MV_CC_CreateHandle(&h, list().pDeviceInfo[0]), MV_OK);
        return h;
    }
    std::string safeFolder() {
        const std::string folder = m_base + "/safe";
        mkdir(folder.c_str(), 0700);
        return folder;
    }

    std::string m_saved, m_base;
};

// Anyone else who can write to the folder, or replace it, could take a lock file away from its
// holder; the camera then stays closed (it would be unguarded) and the refusal says why. The
// handle can open once the folder is safe: the refusal left the camera free.
TEST_F(Lock, AnUnsafeFolderKeepsTheCameraClosedAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& base)> make;  // answers MVSIM_LOCK_DIR
        std::string why;
    };
    auto folderWithMode = [](const char* name, mode_t mode) {
        return [name, mode](const std::string& base) {
            const std::string folder = base + "/" + name;
            EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
            EXPECT_EQ(chmod(folder.c_str(), mode), 0);
            return folder;
        };
    };
    auto link = [](const std::string& base) {
        EXPECT_EQ(mkdir((base + "/target").c_str(), 0700), 0);
        EXPECT_EQ(symlink((base + "/target").c_str(), (base + "/link").c_str()), 0);
        return base + "/link";
    };
    const Case cases[] = {
        {"group-writable", folderWithMode("group", 0770), "writable by its group (mode 0770)"},
        {"writable by its group only", folderWithMode("g", 0720),
         "writable by its group (mode 0720)"},
        {"world-writable", folderWithMode("world", 0707), "writable by others (mode 0707)"},
        {"sticky and writable by all, like /tmp", folderWithMode("sticky", 01777),
         "writable by its group (mode 1777)"},
        {"symbolic link", link, "a symbolic link"},
        {"symbolic link written with a trailing slash",
         [link](const std::string& base) { return link(base) + "//"; }, "a symbolic link"},
        // It would name a folder wherever the host happens to run.
        {"relative path", [](const std::string&) { return std::string("mvsim-relative"); },
         "not an absolute path"},
        {"a file, not a folder",
         [](const std::string& base) {
             const std::string file = base + "/file";
             const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
             close(fd);
             return file;
         },
         "not a folder"},
        {"in a folder that is missing",
         [](const std::string& base) { return base + "/missing/locks"; },
         "missing and cannot be made (No such file or directory)"},
    };
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(m_base.c_str()), 0);  // where a relative folder would be made
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = m_base + "/" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
        const std::string folder = c.make(base);
        std::string named = folder;  // as the refusal names it
        while (named.size() > 1 && named.back() == '/') named.pop_back();
        setenv("MVSIM_LOCK_DIR", folder.c_str(), 1);
        void* h = handleOnOneCamera();
        testing::internal::CaptureStderr();
        const size_t descriptors = openDescriptors();
        EXPECT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MVSIM_E_ACCESS);
        EXPECT_EQ(openDescriptors(), descriptors) << "a refused opening keeps no descriptor";
        const std::string err = testing::internal::GetCapturedStderr();
        const MvSimRefusal refusal = refusalOf("SN1");
        EXPECT_EQ(refusal.reason, static_cast<uint32_t>(MVSIM_REFUSAL_LOCK_FOLDER));
        EXPECT_EQ(refusal.text, ("kept closed, its lock folder is " + c.why + ": " + named)
                                    .substr(0, sizeof refusal.text - 1));
        EXPECT_NE(err.find("lock folder " + named + " unusable (" + c.why + ")"), std::string::npos)
            << err;
        struct stat st {};
        EXPECT_NE(stat((named + "/ModelA_SN1.lock").c_str(), &st), 0);
        EXPECT_NE(stat((m_base + "/mvsim-relative").c_str(), &st), 0);

        setenv("MVSIM_LOCK_DIR", safeFolder().c_str(), 1);
        EXPECT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
        EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Lock, AFolderOfAnotherUserKeepsTheCameraClosed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string folder = m_base + "/theirs";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);  // nobody
    setenv("MVSIM_LOCK_DIR", folder.c_str(), 1);
    void* h = handleOnOneCamera();
    testing::internal::CaptureStderr();
    EXPECT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MVSIM_E_ACCESS);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(refusalOf("SN1").text,
                 ("kept closed, its lock folder is owned by another user (uid 65534): " + folder)
                     .substr(0, sizeof(MvSimRefusal::text) - 1)
                     .c_str());
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
}

// "A_B" + "C" and "A" + "B_C" must not meet in one file: the second would find the first's lock.
TEST_F(Lock, AnUnderscoreInModelOrSerialKeepsCamerasApart) {
    const std::string folder = safeFolder();
    setenv("MVSIM_LOCK_DIR", folder.c_str(), 1);
    const std::vector<MvSimDevice> devices = {device("A_B", "C"), device("A", "B_C")};
    ASSERT_EQ(MvSim_SetDevices(devices.data(), 2), MV_OK);
    const MvDeviceInfoList l = list();
    void* h[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(MV_CC_CreateHandle(&h[i], l.pDeviceInfo[i]), MV_OK);
        EXPECT_EQ(MV_CC_OpenDevice(h[i], MV_ACCESS_EXCLUSIVE, 0), MV_OK) << i;
    }
    struct stat st {};
    EXPECT_EQ(stat((folder + "/A%5FB_C.lock").c_str(), &st), 0);
    EXPECT_EQ(stat((folder + "/A_B%5FC.lock").c_str(), &st), 0);
    for (void* handle : h) MV_CC_DestroyHandle(handle);
}

// The lock taken on a file description of its own, as another process takes it. Refused while
// it holds, with the pid the holder wrote (none yet: no pid), the camera opens as soon as it
// lets go: the refusal left nothing held here.
TEST_F(Lock, RefusedWhileAnotherProcessHoldsThenOpens) {
    struct Case {
        const char* name;
        std::string written;
        uint32_t pid;
        const char* text;
    };
    const Case cases[] = {
        {"holder 4242", "4242\n", 4242, "held by another process (pid 4242)"},
        // A container's first process, as lxcam may be there.
        {"holder 1", "1\n", 1, "held by another process (pid 1)"},
        {"holder that has not written its pid yet", "", 0, "held by another process"},
    };
    const std::string folder = safeFolder();
    setenv("MVSIM_LOCK_DIR", folder.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int other = open((folder + "/ModelA_SN1.lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        ASSERT_EQ(ftruncate(other, 0), 0);
        ASSERT_EQ(write(other, c.written.data(), c.written.size()),
                  static_cast<ssize_t>(c.written.size()));

        void* h = handleOnOneCamera();
        EXPECT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MVSIM_E_ACCESS);
        const MvSimRefusal refusal = refusalOf("SN1");
        EXPECT_EQ(refusal.reason, static_cast<uint32_t>(MVSIM_REFUSAL_OTHER_PROCESS));
        EXPECT_EQ(refusal.pid, c.pid);
        EXPECT_STREQ(refusal.text, c.text);
        // Refused again, for the same reason: not as if a handle of this process held it now.
        EXPECT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MVSIM_E_ACCESS);
        EXPECT_EQ(refusalOf("SN1").reason, static_cast<uint32_t>(MVSIM_REFUSAL_OTHER_PROCESS));

        close(other);
        EXPECT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MV_OK) << refusalOf("SN1").text;
        EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
    }
}

// Each opening keeps one descriptor of its lock file, and its destruction gives it back: a host
// that opens and closes a camera all day must not run out of them.
TEST_F(Lock, OpeningAndClosingKeepsNoDescriptor) {
    setenv("MVSIM_LOCK_DIR", safeFolder().c_str(), 1);
    void* h = handleOnOneCamera();
    ASSERT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
    EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
    const size_t descriptors = openDescriptors();
    for (int i = 0; i < 3; ++i) {
        h = handleOnOneCamera();
        ASSERT_EQ(MV_CC_OpenDevice(h, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
        EXPECT_EQ(MV_CC_DestroyHandle(h), MV_OK);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
}

}  // namespace
}  // namespace standin
