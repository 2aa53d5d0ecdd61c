#pragma once

#include <sys/uio.h>

#include <QString>
#include <cstddef>
#include <vector>

namespace lxcam {

// Writes every byte of the pieces to fd, going on after short writes; false with errno set once
// the system takes nothing more.
bool writeAll(int fd, std::vector<iovec> pieces);

inline iovec piece(const void* data, std::size_t size) {
    return {const_cast<void*>(data), size};
}

// Gives the complete file `from` of the folder dirFd the name `to`, never over a file that is
// there (EEXIST); false with errno set otherwise.
bool placeUnder(int dirFd, const char* from, const char* to);

// Cuts fd back to `size` bytes after a write that failed. Best effort: the write's failure is
// the one reported, so a failure here adds nothing to tell.
void truncateBack(int fd, std::size_t size);

// The system's words for an error number, and the failed write of a file in them.
QString systemText(int error);
QString cannotWrite(const QString& path, int error);

}  // namespace lxcam
