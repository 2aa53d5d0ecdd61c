#pragma once
// One holder per simulated camera across processes: an advisory lock (flock) on a file per
// camera in a run-time folder, which the kernel releases when the holding process ends.

#include <sys/types.h>

#include <memory>
#include <string>

namespace mvsim::sim {

class ProcessLock {
public:
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    enum class Outcome { Taken, Held, Refused };
    static Outcome take(const std::string& model, const std::string& serial,
                        std::unique_ptr<ProcessLock>& lock, pid_t& holder, std::string& why);

private:
    explicit ProcessLock(int fd) : m_fd(fd) {}
    int m_fd;
};

std::string lockFolder();

}  // namespace mvsim::sim
