#pragma once

#include <QString>

// How the plug-in ended one request. `user`, `password` and `code` are secrets: whoever takes the
// outcome wipes them (wipe()) once they are used.
struct HostOutcome
{
    enum class Kind
    {
        password,
        oneTimeCode,
        configured,
        cancelled,
    };

    Kind kind = Kind::cancelled;
    QString user;
    QString password;
    QString code;
    // Cancellations.
    QString errorDomain;
    int errorCode = 0;

    static HostOutcome cancelled(const QString& domain, int code);
    // What the user's closing of the interface ends a request with.
    static HostOutcome userCanceled();

    void wipe();
};
