#pragma once

#include <QStringList>
#include <cstdint>

namespace lxview {

// The process's Qt log, the camera module's lines among them, gathered for the log pane. The
// module's line per frame is only counted. Lines also go to stderr when echo is set.
namespace logcollector {

void install(bool echo);
QStringList takeLines();
std::int64_t frameLines();

}  // namespace logcollector

}  // namespace lxview
