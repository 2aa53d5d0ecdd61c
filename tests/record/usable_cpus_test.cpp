// The PNG encoders' count: the CPUs this process may run on, not the machine's.

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "record/UsableCpus.h"

namespace {

// The calling thread's mask for the length of one test, given back at its end.
class HeldMask {
public:
    HeldMask() { m_ok = sched_getaffinity(0, sizeof m_saved, &m_saved) == 0; }
    ~HeldMask() {
        if (m_ok)
            sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    bool ok() const { return m_ok; }
    // The first n CPUs of the saved mask.
    bool keepFirst(int n) const {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < n; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &set);
                ++kept;
            }
        }
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }
    int count() const { return CPU_COUNT(&m_saved); }

private:
    cpu_set_t m_saved{};
    bool m_ok = false;
};

struct Row {
    const char* name;
    int cpus;
};

TEST(UsableCpus, FollowsTheAffinityMask) {
    HeldMask mask;
    ASSERT_TRUE(mask.ok());
    const std::vector<Row> rows = {{"one CPU", 1}, {"two CPUs", 2}, {"three CPUs", 3}};
    for (const Row& row : rows) {
        if (row.cpus > mask.count())
            continue;  // a machine (or a taskset) with fewer CPUs than the row needs
        ASSERT_TRUE(mask.keepFirst(row.cpus)) << row.name;
        EXPECT_EQ(lxcam::usableCpuCount(), row.cpus) << row.name;
    }
}

// Registered by CMake under `taskset -c 0`, with LXCAM_TEST_TASKSET_CPUS saying how many CPUs
// taskset left: the whole process, started that way, is counted as a host started so would be.
TEST(UsableCpus, UnderTaskset) {
    const char* expected = std::getenv("LXCAM_TEST_TASKSET_CPUS");
    if (!expected)
        GTEST_SKIP() << "only run under taskset (ctest: record.usable_cpus.taskset)";
    EXPECT_EQ(lxcam::usableCpuCount(), std::stoi(expected));
}

}  // namespace
