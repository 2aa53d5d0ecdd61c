#include "UsableCpus.h"

#include <sched.h>

#include <QThread>
#include <algorithm>

namespace lxcam {

int usableCpuCount() {
    // The mask is asked in a set sized for far more CPUs than the fixed cpu_set_t holds (1024),
    // so a large machine is counted in full; a set too small makes the call fail, and then the
    // next size is tried.
    for (int cpus = 1024; cpus <= 1 << 20; cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool known = sched_getaffinity(0, size, set) == 0;
        const int count = known ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (known)
            return std::max(1, count);
    }
    // A system that does not answer: the machine's count is the best left.
    return std::max(1, QThread::idealThreadCount());
}

}  // namespace lxcam
