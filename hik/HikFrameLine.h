#pragma once

#include <QtGlobal>

namespace hik {

void writeFrameLine(qint64 msecs);

}  // namespace hik
