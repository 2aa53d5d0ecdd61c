#pragma once

#include <pthread.h>

#include <csignal>
#include <thread>
#include <utility>

namespace mvsim {

// Starts fn on a new thread that never takes the process's stop signals (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT): they go to the application's own threads, as a program that handles them
// expects, and never to a stream or worker thread of the camera library, which may be starting,
// ending or waiting where the application's handler cannot be run at once. The mask is set on
// the calling thread only while the new one is made (it inherits the mask); faults such as
// SIGSEGV stay unblocked so that they are reported where they happen. Throws what std::thread
// throws.
template <class Fn>
std::thread startQuietThread(Fn&& fn) {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    struct Restore {
        const sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    return std::thread(std::forward<Fn>(fn));
}

}  // namespace mvsim
