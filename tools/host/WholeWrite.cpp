#include "WholeWrite.h"

#include <QIODevice>

namespace lxcam {

// Writes all of bytes, going on after a short write; false once a write takes nothing, which
// on an unbuffered file is the call whose error (errorString) tells why.
bool writeAll(QIODevice& device, const QByteArray& bytes) {
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = device.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

}  // namespace lxcam
