#pragma once

#include "support/IsolatedHome.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

// Keeps a bench away from the user's home, keyring and buses, and off any display unless one is
// asked for. Call before the application object is made.
inline void isolateBench(const QTemporaryDir& home)
{
    IsolatedHome::apply(home.path());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/moravelle-bench-session-bus");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/moravelle-bench-system-bus");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The process's resident memory in MiB from /proc/self/status: "VmRSS:" now, "VmHWM:" its peak
// since the last reset.
inline double residentMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}
