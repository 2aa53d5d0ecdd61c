#pragma once

// Character devices of the test's own: the kinds of /dev/null, /dev/zero and /dev/full made with
// mknod on a small disk in the test's own mount namespace (SmallDisk, where device nodes open
// whatever mount TMPDIR lies on). A test of what the tools do with a device aims at these, never
// at the machine's: should the code under test write to such a node, or rename a file over it,
// no other program notices. Making device nodes needs root; elsewhere the tests are skipped.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "SmallDisk.h"

class OwnDevices {
public:
    // Empty once the nodes are made; otherwise why not. *skip as SmallDisk::mount says.
    std::string make(bool* skip) {
        *skip = geteuid() != 0;
        if (*skip)
            return "device nodes of the test's own need root (mknod, and a tmpfs to hold them)";
        std::string problem = m_disk.mount("lxcam-devices", "64k", skip);
        if (!problem.empty())
            return problem;
        for (const Node& node : kNodes) {
            if (::mknod(path(node.name).c_str(), S_IFCHR | 0666, makedev(1, node.minor)) != 0)
                return "mknod " + path(node.name) + ": " + std::strerror(errno);
        }
        return {};
    }

    std::string null() const { return path("null"); }
    std::string zero() const { return path("zero"); }
    std::string full() const { return path("full"); }
    // The folder the nodes are in: nothing else is there unless a test puts it there.
    std::string folder() const { return m_disk.path(); }

    // Whether the node of that name is still the device it was made as.
    bool intact(const char* name) const {
        struct stat st {};
        for (const Node& node : kNodes) {
            if (std::strcmp(node.name, name) == 0)
                return ::lstat(path(name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                       st.st_rdev == makedev(1, node.minor);
        }
        return false;
    }

private:
    struct Node {
        const char* name;
        unsigned minor;  // of major 1, as the kernel numbers its memory devices
    };
    static constexpr Node kNodes[] = {{"null", 3}, {"zero", 5}, {"full", 7}};

    std::string path(const char* name) const { return m_disk.path() + "/" + name; }

    SmallDisk m_disk;
};

// In a test's body: makes the devices, skips the test where they cannot be made (not root), and
// fails it where making them went wrong.
#define LXTEST_MAKE_OWN_DEVICES(devices)                                       \
    do {                                                                       \
        bool ownDevicesSkip = false;                                           \
        const std::string ownDevicesProblem = (devices).make(&ownDevicesSkip); \
        if (ownDevicesSkip)                                                    \
            GTEST_SKIP() << ownDevicesProblem;                                 \
        ASSERT_EQ(ownDevicesProblem, "");                                      \
    } while (false)
