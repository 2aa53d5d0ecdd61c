/*
 * Repeats short device writes until everything is written or one fails.
 */
#pragma once

#include <QByteArray>

class QIODevice;

namespace lxcam {

bool writeAll(QIODevice& device, const QByteArray& bytes);

}  // namespace lxcam
