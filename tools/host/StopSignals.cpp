#include "StopSignals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_signal = 0;  // the first stop signal, 0 until one came
lxcam::StopNotifier g_notify = nullptr;

void restoreDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// The first stop signal is recorded and notified, and its own default action is back for the
// next one of its kind; any later stop signal, of whichever kind, ends the process by its
// default action at once. Async-signal-safe.
extern "C" void onStopSignal(int signal) {
    if (g_signal != 0) {
        restoreDefault(signal);
        raise(signal);  // delivered once this handler returns
        return;
    }
    g_signal = signal;
    restoreDefault(signal);
    if (g_notify != nullptr)
        g_notify(signal);
}

}  // namespace

namespace lxcam {

// Ctrl-C (SIGINT), SIGTERM and a hang-up (SIGHUP: the terminal or SSH session closed) ask the
// tool to end cleanly (camera stopped, closed and deleted first): the handler records the first
// for stopSignal() and calls notify, if given; a second one, of any of the three, ends the
// process at once. Install it once, from the main thread.
void installStopSignals(StopNotifier notify) {
    g_notify = notify;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);  // the three never interrupt each other's handler
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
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
