#include "MemorySize.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace lxcam {

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

}  // namespace

std::uint64_t defaultBufferBytes(std::uint64_t memoryBytes) {
    return memoryBytes == 0 ? kGiB : std::min(kGiB, memoryBytes / 4);
}

std::uint64_t memoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t addressSpaceLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t defaultBufferBytes(std::uint64_t memory, std::uint64_t addressLimit) {
    const bool limited = addressLimit != 0 && (memory == 0 || addressLimit < memory);
    return defaultBufferBytes(limited ? addressLimit : memory);
}

std::uint64_t defaultBufferBytes() {
    return defaultBufferBytes(memoryBytes(), addressSpaceLimit());
}

}  // namespace lxcam
