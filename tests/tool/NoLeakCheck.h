#pragma once

// Under AddressSanitizer, this toolchain's leak checker can crash at exit walking the dynamic
// thread-local storage of the image plugins lxcam loaded ("Tracer caught signal 11"), depending
// on where the binaries' pieces happen to lie (a checkout path, a library more or less). The
// lxcam processes started while one of these is alive run without the leak checker and keep
// every other check.

#include <QByteArray>
#include <QtGlobal>

class NoLeakCheck {
public:
    NoLeakCheck() : m_saved(qgetenv("ASAN_OPTIONS")) {
        qputenv("ASAN_OPTIONS", m_saved + (m_saved.isEmpty() ? "" : ":") + "detect_leaks=0");
    }
    ~NoLeakCheck() { qputenv("ASAN_OPTIONS", m_saved); }
    NoLeakCheck(const NoLeakCheck&) = delete;
    NoLeakCheck& operator=(const NoLeakCheck&) = delete;

private:
    const QByteArray m_saved;
};
