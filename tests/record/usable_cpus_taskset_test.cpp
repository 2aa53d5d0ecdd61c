// The PNG encoders' count of a whole process started under `taskset -c 0` (CMake registers this
// program only that way), with LXCAM_TEST_TASKSET_CPUS saying how many CPUs taskset left: the
// count of a host started so.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "record/UsableCpus.h"

namespace {

TEST(UsableCpus, UnderTaskset) {
    const char* expected = std::getenv("LXCAM_TEST_TASKSET_CPUS");
    ASSERT_NE(expected, nullptr) << "run under taskset, with LXCAM_TEST_TASKSET_CPUS set";
    EXPECT_EQ(lxcam::usableCpuCount(), std::stoi(expected));
}

}  // namespace
