#pragma once

#include <cstddef>

namespace lxcam::test {

// While one lives, every allocation of at least `bytes` through operator new on the thread that
// made it fails with std::bad_alloc, as on a machine whose memory is gone; other threads and
// smaller allocations are not touched. (The test binary's own operator new, FailingAllocation.cpp.)
class FailingAllocation {
public:
    explicit FailingAllocation(std::size_t bytes);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

private:
    std::size_t m_before;
};

}  // namespace lxcam::test
