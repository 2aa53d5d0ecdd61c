#include "ProcessLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace mvsim::sim {

namespace {

// Bytes that may stand in a file name as they are; every other one is written %XX, so that no
// serial can name another folder and two cameras never share a file.
std::string escaped(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Model and serial, each with every byte outside A-Z a-z 0-9 . - written %XX (a "_" of theirs
// too), joined by "_": the joint is then unambiguous and no two cameras share a file.
std::string lockFileName(const std::string& model, const std::string& serial) {
    return escaped(model) + "_" + escaped(serial) + ".lock";
}

// Says once per folder why the cameras stay closed there; the refusal says it at every opening.
void warnUnusable(const std::string& folder, const std::string& why) {
    static std::mutex lock;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> guard(lock);
    if (!warned.insert(folder).second)
        return;
    std::fprintf(stderr,
                 "MvCameraControl stand-in: lock folder %s unusable (%s): simulated cameras are "
                 "not opened, since nothing would keep other processes off them\n",
                 folder.c_str(), why.c_str());
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The folder, made if missing (mode 0700), opened without following a symbolic link and
// accepted only when this user owns it and nobody else may write to it: anyone who could write
// there could remove or replace a lock file under its holder. Answers the descriptor, or -1 and
// why not.
int openFolder(const std::string& folder, std::string& why) {
    if (folder.empty() || folder[0] != '/') {
        why = "not an absolute path";
        return -1;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::string("missing and cannot be made (") + std::strerror(errno) + ")";
        return -1;
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            why = "a symbolic link";
        } else if (error == ENOTDIR) {
            why = "not a folder";
        } else {
            why = std::string("unusable (") + std::strerror(error) + ")";
        }
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = std::string("unusable (") + std::strerror(errno) + ")";
    } else if (st.st_uid != geteuid()) {
        why = "owned by another user (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & S_IWGRP) != 0) {
        why = "writable by its group (mode " + octal(st.st_mode) + ")";
    } else if ((st.st_mode & S_IWOTH) != 0) {
        why = "writable by others (mode " + octal(st.st_mode) + ")";
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

// The holder writes its pid just after taking the lock; one that has only just taken it gets a
// few milliseconds to do so.
pid_t readHolder(int fd) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        if (n > 0 && text[n - 1] == '\n')
            return static_cast<pid_t>(std::strtol(text, nullptr, 10));
        usleep(2000);
    }
    return 0;
}

}  // namespace

// $MVSIM_LOCK_DIR, else $XDG_RUNTIME_DIR/mvsim, else /tmp/mvsim-<uid>; read at every open.
// Trailing slashes go: "link/" would follow a symbolic link that "link" does not.
std::string lockFolder() {
    const char* set = std::getenv("MVSIM_LOCK_DIR");
    if (set != nullptr && *set != '\0') {
        std::string folder = set;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/mvsim";
    return "/tmp/mvsim-" + std::to_string(geteuid());
}

ProcessLock::~ProcessLock() {
    flock(m_fd, LOCK_UN);
    close(m_fd);
}

// Taken: lock holds the camera until destroyed. Held: another process has it (holder is its
// pid, 0 if it has not written it yet). Refused: the folder or the file is unusable, why says
// so; the camera must then stay closed, since nothing would keep a second process off it.
ProcessLock::Outcome ProcessLock::take(const std::string& model, const std::string& serial,
                                       std::unique_ptr<ProcessLock>& lock, pid_t& holder,
                                       std::string& why) {
    holder = 0;
    const std::string folder = lockFolder();
    auto refuse = [&folder, &why](const std::string& problem) {
        warnUnusable(folder, problem);
        why = "kept closed, its lock folder is " + problem + ": " + folder;
        return Outcome::Refused;
    };
    std::string problem;
    const int dir = openFolder(folder, problem);
    if (dir < 0)
        return refuse(problem);
    const int fd = openat(dir, lockFileName(model, serial).c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dir);
    if (fd < 0)
        return refuse(std::string("unusable, the lock file cannot be opened (") +
                      std::strerror(errno) + ")");
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            holder = readHolder(fd);
        close(fd);
        if (error != EWOULDBLOCK)
            return refuse(std::string("unusable, the lock file cannot be locked (") +
                          std::strerror(error) + ")");
        return Outcome::Held;
    }
    // The holder's pid, for the refusal another process reads.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds all the same; a refused opener then names no pid.
    }
    lock.reset(new ProcessLock(fd));
    return Outcome::Taken;
}

}  // namespace mvsim::sim
