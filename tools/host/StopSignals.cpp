#include "StopSignals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_signal = 0;  // the first stop signal, 0 until one came
lxcam::StopNotifier g_notify = nullptr;

extern "C" void onStopSignal(int signal) {
    g_signal = signal;
    if (g_notify != nullptr)
        g_notify(signal);
}

}  // namespace

namespace lxcam {

// Ctrl-C (SIGINT), SIGTERM and a hang-up (SIGHUP: the terminal or SSH session closed) ask the
// tool to end cleanly (camera stopped, closed and deleted first): the handler records the signal
// for stopSignal() and calls notify, if given, then steps aside so that a second one ends the
// process at once. Install it once, from the main thread.
void installStopSignals(StopNotifier notify) {
    g_notify = notify;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// The first stop signal that came since installStopSignals; 0 while none did.
int stopSignal() {
    return g_signal;
}

// The exit code of a run a signal ended, as shells report it: 128 + the signal, so 130 after
// SIGINT, 143 after SIGTERM and 129 after SIGHUP.
int signalExitCode(int signal) {
    return 128 + signal;
}

}  // namespace lxcam
