#include "UsableCpus.h"

#include <sched.h>

#include <QThread>

namespace lxcam {

int usableCpuCount() {
    // A set sized for far more CPUs than any kernel takes (the fixed cpu_set_t holds 1024, and a
    // call with a set smaller than the kernel's fails), so that a large machine's mask is read
    // whole.
    constexpr int kCpus = 1 << 16;
    cpu_set_t* set = CPU_ALLOC(kCpus);
    if (set) {
        const std::size_t size = CPU_ALLOC_SIZE(kCpus);
        const int count = sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (count > 0)
            return count;
    }
    // A system that does not answer: the machine's count is the best left.
    return QThread::idealThreadCount();
}

}  // namespace lxcam
