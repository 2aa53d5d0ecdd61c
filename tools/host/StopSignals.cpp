#include "StopSignals.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

std::atomic<int> g_signal{0};  // the first stop signal, 0 until one came
lxcam::StopNotifier g_notify = nullptr;

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Ends the process by signal's own default action, as if no handler had been installed.
void endBy(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

// The first stop signal is recorded and notified, and its default action is back for the
// next one; any later stop signal ends the process at once. Async-signal-safe.
void onStop(int signal) {
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signal)) {
        endBy(signal);
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    if (g_notify != nullptr)
        g_notify(signal);
}

extern "C" void onStopSignal(int signal) {
    onStop(signal);
}

}  // namespace

namespace lxcam {

// Ctrl-C (SIGINT), SIGTERM and a hang-up (SIGHUP: the terminal or SSH session closed) ask the
// tool to end cleanly (camera stopped, closed and deleted first): the first is recorded for
// stopSignal() and passed to notify, if given; a second one ends the process at once.
//
// The calling thread, and every thread it starts from then on (the camera library's among
// them), blocks the three, and one thread of this function's own takes them with sigwait: so
// they are never run as a handler on a thread that the library is starting or that waits
// inside it. Threads started before the call may still take one; a handler does the same work
// there. Install it once, from the main thread, before the camera module starts threads.
void installStopSignals(StopNotifier notify) {
    g_notify = notify;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0)
                onStop(signal);
        }
    }).detach();
}

// The first stop signal that came since installStopSignals; 0 while none did.
int stopSignal() {
    return g_signal.load();
}

// The exit code of a run a signal ended, as shells report it: 128 + the signal, so 130 after
// SIGINT, 143 after SIGTERM and 129 after SIGHUP.
int signalExitCode(int signal) {
    return 128 + signal;
}

}  // namespace lxcam
