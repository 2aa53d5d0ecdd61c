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

// Says once per folder why the cameras go unguarded there.
void warnUnusable(const std::string& folder, const char* why) {
    static std::mutex lock;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> guard(lock);
    if (!warned.insert(folder).second)
        return;
    std::fprintf(stderr,
                 "MvCameraControl stand-in: lock folder %s unusable (%s): simulated cameras are "
                 "not guarded against other processes\n",
                 folder.c_str(), why);
}

// The folder, made if missing (mode 0700), opened without following a symbolic link and
// accepted only when this user owns it and nobody else may write to it.
int openFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        warnUnusable(folder, std::strerror(errno));
        return -1;
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        warnUnusable(folder, errno == ELOOP || errno == ENOTDIR ? "a symbolic link, or no folder"
                                                                : std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
        warnUnusable(folder, "owned by another user or writable by others");
        close(fd);
        return -1;
    }
    return fd;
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
std::string lockFolder() {
    const char* set = std::getenv("MVSIM_LOCK_DIR");
    if (set != nullptr && *set != '\0')
        return set;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/mvsim";
    return "/tmp/mvsim-" + std::to_string(geteuid());
}

ProcessLock::~ProcessLock() {
    close(m_fd);  // releases the lock
}

// Taken: lock holds the camera until destroyed. Held: another process has it (holder is its
// pid, 0 if it has not written it yet). Unguarded: the folder or file is unusable (said on
// stderr); the camera opens without the guard rather than not at all.
ProcessLock::Outcome ProcessLock::take(const std::string& model, const std::string& serial,
                                       std::unique_ptr<ProcessLock>& lock, pid_t& holder) {
    holder = 0;
    const std::string folder = lockFolder();
    const int dir = openFolder(folder);
    if (dir < 0)
        return Outcome::Unguarded;
    const std::string name = escaped(model) + "_" + escaped(serial) + ".lock";
    const int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dir);
    if (fd < 0) {
        warnUnusable(folder, std::strerror(errno));
        return Outcome::Unguarded;
    }
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (held)
            holder = readHolder(fd);
        else
            warnUnusable(folder, std::strerror(errno));
        close(fd);
        return held ? Outcome::Held : Outcome::Unguarded;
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
