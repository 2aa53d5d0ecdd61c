#include "StopSignals.h"

#include <pthread.h>

#include <csignal>
#include <ctime>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t g_signal = 0;  // the first stop signal, 0 until one came
lxcam::StopNotifier g_notify = nullptr;
bool g_held = false;  // holdStopSignals was called: the signals wait to be taken

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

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

// A held signal taken: recorded as the first, and from now on each of the three ends the
// process at once, delivered to this thread, which no longer blocks them.
void takeHeld(int signal) {
    g_signal = signal;
    for (int each : {SIGINT, SIGTERM, SIGHUP}) restoreDefault(each);
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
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

// For a tool whose thread polls stopSignal() (as lxcam's grab does, several times a second):
// the calling thread, and every thread it starts from then on (the camera library's among
// them), blocks the three, so that they wait for stopSignal() to take them instead of running a
// handler on whatever thread they land on (one the library is starting, or one that waits inside
// it). Once the first is taken, a second ends the process at once even while the poller is busy
// (stopping a camera that hangs, say). Call it after installStopSignals, from the thread that
// polls, before the camera module starts threads.
void holdStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    g_held = true;
}

// The first stop signal that came since installStopSignals; 0 while none did. Where the signals
// are held, a waiting one is taken first (call it from the thread that holds them).
int stopSignal() {
    if (g_held && g_signal == 0) {
        const sigset_t set = stopSignals();
        const timespec now{0, 0};
        const int signal = sigtimedwait(&set, nullptr, &now);
        if (signal > 0)
            takeHeld(signal);
    }
    return g_signal;
}

// The exit code of a run a signal ended, as shells report it: 128 + the signal, so 130 after
// SIGINT, 143 after SIGTERM and 129 after SIGHUP.
int signalExitCode(int signal) {
    return 128 + signal;
}

}  // namespace lxcam
