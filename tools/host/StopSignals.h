#pragma once

namespace lxcam {

// Called from the signal handler, for the first stop signal only: async-signal-safe work only
// (a write to a pipe).
using StopNotifier = void (*)(int signal);

void installStopSignals(StopNotifier notify = nullptr);
void holdStopSignals();
int stopSignal();
int signalExitCode(int signal);

}  // namespace lxcam
