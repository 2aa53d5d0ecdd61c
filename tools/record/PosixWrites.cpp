#include "PosixWrites.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lxcam {

bool writeAll(int fd, std::vector<iovec> pieces) {
    std::size_t first = 0;
    while (first < pieces.size()) {
        const ssize_t n =
            ::writev(fd, pieces.data() + first, static_cast<int>(pieces.size() - first));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        while (first < pieces.size() && left >= pieces[first].iov_len)
            left -= pieces[first++].iov_len;
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return true;
}

bool placeUnder(int dirFd, const char* from, const char* to) {
    if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: a link is refused on an existing name as well.
    if (::linkat(dirFd, from, dirFd, to, 0) != 0)
        return false;
    ::unlinkat(dirFd, from, 0);
    return true;
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString cannotWrite(const QString& path, int error) {
    return QStringLiteral("cannot write %1: %2").arg(path, systemText(error));
}

void truncateBack(int fd, std::size_t size) {
    // ftruncate's result is declared must-use; there is nothing to do with it here.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return;
}

}  // namespace lxcam
