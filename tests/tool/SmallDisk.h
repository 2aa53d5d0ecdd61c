#pragma once

// A tmpfs of a few KiB mounted over a fresh folder, in a mount namespace of this test process
// (and the lxcam processes it starts) only: a disk that fills up, that no other process sees
// and that needs none of the machine's disks. Mounting needs root.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <string>

class SmallDisk {
public:
    // Empty once mounted; otherwise why not. *skip is true where this machine cannot have such
    // a disk (not root, no mount namespace), false for a failure.
    std::string mount(const char* name, const char* size, bool* skip) {
        *skip = geteuid() != 0;
        if (*skip)
            return "mounting a small tmpfs as a full disk needs root";
        if (!m_dir.isValid())
            return "no temporary folder: " + m_dir.errorString().toStdString();
        *skip = ::unshare(CLONE_NEWNS) != 0;
        if (*skip)
            return std::string("no mount namespace of its own: ") + std::strerror(errno);
        // Nothing mounted from here on reaches the machine's mount table.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        const std::string options = std::string("size=") + size;
        if (::mount(name, path().c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("cannot mount the tmpfs: ") + std::strerror(errno);
        m_mounted = true;
        return {};
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(path().c_str(), MNT_DETACH);
    }
    std::string path() const { return m_dir.path().toStdString(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
