#pragma once

// Under AddressSanitizer, this toolchain's leak checker can crash at exit walking the dynamic
// thread-local storage of the image plugins lxcam loaded ("Tracer caught signal 11"), depending
// on where the binaries' pieces happen to lie (a checkout path, a library more or less). The
// lxcam processes started while one of these is alive, and every lxcam run that writes images
// (writesImages), run without the leak checker and keep every other check.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// ASAN_OPTIONS with the leak checker off, the other settings kept.
inline QByteArray withoutLeakCheck(const QByteArray& options) {
    return options + (options.isEmpty() ? "" : ":") + "detect_leaks=0";
}

// Whether an lxcam command line writes images through Qt's image writers, which load the image
// plugins: --save, --save-every, and record --format png.
inline bool writesImages(const QStringList& args) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--save") || a.startsWith(QLatin1String("--save=")) ||
            a.startsWith(QLatin1String("--save-every")) || a == QLatin1String("--format=png"))
            return true;
        if (a == QLatin1String("--format") && args.value(i + 1) == QLatin1String("png"))
            return true;
    }
    return false;
}

// Turns the leak checker off in env for an lxcam run that writes images.
inline void dropLeakCheckIfWritingImages(const QStringList& args, QProcessEnvironment& env) {
    if (!writesImages(args))
        return;
    const QByteArray options = env.value(QStringLiteral("ASAN_OPTIONS")).toUtf8();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QString::fromUtf8(withoutLeakCheck(options)));
}

class NoLeakCheck {
public:
    NoLeakCheck() : m_saved(qgetenv("ASAN_OPTIONS")) {
        qputenv("ASAN_OPTIONS", withoutLeakCheck(m_saved));
    }
    ~NoLeakCheck() { qputenv("ASAN_OPTIONS", m_saved); }
    NoLeakCheck(const NoLeakCheck&) = delete;
    NoLeakCheck& operator=(const NoLeakCheck&) = delete;

private:
    const QByteArray m_saved;
};
