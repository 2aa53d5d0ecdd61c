#pragma once

namespace lxcam {

// Called once, for the first stop signal, from a signal handler or from the thread that waits
// for the signals: async-signal-safe work only (a write to a pipe).
using StopNotifier = void (*)(int signal);

void installStopSignals(StopNotifier notify = nullptr);
int stopSignal();
int signalExitCode(int signal);

}  // namespace lxcam
