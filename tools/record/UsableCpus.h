#pragma once

// How many CPUs this process may run on: the CPUs of its affinity mask (taskset, a container's
// cpuset), never fewer than one. The machine's count (std::thread::hardware_concurrency,
// QThread::idealThreadCount) ignores the mask, so a process held to one CPU would start a
// thread per CPU of the machine, each taking turns on that one.

namespace lxcam {

int usableCpuCount();

}  // namespace lxcam
