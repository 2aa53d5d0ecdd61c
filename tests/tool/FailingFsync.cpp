// Preloaded into lxcam by the tests (LD_PRELOAD): fsync of a file inside the folder that
// LXCAM_TEST_FSYNC_FAILS_IN names fails with EIO, as a disk that lost the write answers; any other
// fsync is the system's. A fault no file system of the machine shows on demand.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether fd is a file below dir (the folder itself is not).
bool below(int fd, const char* dir) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    const std::size_t length = std::strlen(dir);
    return std::strncmp(path, dir, length) == 0 && path[length] == '/';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    const char* dir = std::getenv("LXCAM_TEST_FSYNC_FAILS_IN");
    if (dir != nullptr && *dir != '\0' && below(fd, dir)) {
        errno = EIO;
        return -1;
    }
    using Fsync = int (*)(int);
    static const Fsync system = [] {
        Fsync next = nullptr;
        void* symbol = ::dlsym(RTLD_NEXT, "fsync");
        std::memcpy(&next, &symbol, sizeof next);
        return next;
    }();
    return system(fd);
}
