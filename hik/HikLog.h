#pragma once
// Every line of the module goes through a logger made without file, line or function context.

#include <QDebug>
#include <QMessageLogger>
#include <QString>

namespace hik {

inline QDebug warning() {
    return QMessageLogger().warning();
}
inline QDebug debug() {
    return QMessageLogger().debug();
}

// "... [%1]" with an SDK result as a signed decimal number.
inline QString withResult(const char* message, int nRet) {
    return QString(message).arg(nRet);
}

}  // namespace hik
