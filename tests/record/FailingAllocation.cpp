#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t t_failFrom = 0;  // 0: no allocation fails

}  // namespace

namespace lxcam::test {

FailingAllocation::FailingAllocation(std::size_t bytes) : m_before(t_failFrom) {
    t_failFrom = bytes;
}

FailingAllocation::~FailingAllocation() {
    t_failFrom = m_before;
}

}  // namespace lxcam::test

// The replaceable global allocation functions, on malloc and free as the standard library's
// are; the array and nothrow forms of the standard library call these.
void* operator new(std::size_t size) {
    if (t_failFrom != 0 && size >= t_failFrom)
        throw std::bad_alloc();
    for (;;) {
        if (void* p = std::malloc(size == 0 ? 1 : size))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
