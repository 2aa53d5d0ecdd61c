#include "FailingCalls.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<const lxcam::test::FailingCall*> g_armed{nullptr};

// The path fd was opened by, or empty.
std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Whether the armed call is this one, on this descriptor.
bool fails(lxcam::test::FailingCall::Call call, int fd) {
    const lxcam::test::FailingCall* armed = g_armed.load(std::memory_order_acquire);
    if (armed == nullptr || armed->call() != call)
        return false;
    const std::string path = pathOf(fd);
    if (call == lxcam::test::FailingCall::FolderSync)
        return path == armed->dir();
    const std::string& dir = armed->dir();
    const std::string suffix = ".part";
    return path.size() > dir.size() + suffix.size() && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/' && path.find('/', dir.size() + 1) == std::string::npos &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

template <typename Function>
Function next(const char* name) {
    Function function = nullptr;
    void* symbol = ::dlsym(RTLD_NEXT, name);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

}  // namespace

namespace lxcam::test {

FailingCall::FailingCall(Call call, const std::string& dir) : m_call(call) {
    char resolved[PATH_MAX];
    m_dir = ::realpath(dir.c_str(), resolved) != nullptr ? resolved : dir;
    g_armed.store(this, std::memory_order_release);
}

FailingCall::~FailingCall() {
    g_armed.store(nullptr, std::memory_order_release);
}

}  // namespace lxcam::test

extern "C" int fsync(int fd) {
    static const auto system = next<int (*)(int)>("fsync");
    const bool fail = fails(lxcam::test::FailingCall::FolderSync, fd);
    const int result = system(fd);
    if (!fail)
        return result;
    errno = EIO;
    return -1;
}

extern "C" int close(int fd) {
    static const auto system = next<int (*)(int)>("close");
    const bool fail = fails(lxcam::test::FailingCall::PartClose, fd);
    const int result = system(fd);
    if (!fail)
        return result;
    errno = EIO;
    return -1;
}
