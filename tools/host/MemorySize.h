#pragma once
// How much memory a host may set aside for frames: the machine's memory, the address space this
// process may take, and the default size of a frame pool or queue from them.

#include <cstdint>

namespace lxcam {

std::uint64_t memoryBytes();        // of this machine (0: not known)
std::uint64_t addressSpaceLimit();  // RLIMIT_AS, ulimit -v (0: no limit)
// 1 GiB, or a quarter of memoryBytes when that is less (0: the memory is not known).
std::uint64_t defaultBufferBytes(std::uint64_t memoryBytes);
// Of the memory, or of the address space where that is limited to less (0: not known, no limit).
std::uint64_t defaultBufferBytes(std::uint64_t memoryBytes, std::uint64_t addressLimit);
// The same of this machine's memory and this process's limit.
std::uint64_t defaultBufferBytes();

}  // namespace lxcam
