#pragma once

#include "platform/keychain/Keychain.h"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent>
#include <functional>

// Runs one keychain call off the main thread and waits for it: the keyring may block on the bus,
// and a reply the main thread's own event loop has to deliver must not wait behind it.
inline KeychainStatus keychainCall(const std::function<KeychainStatus()>& call)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return call();
    return QtConcurrent::run(call).result();
}
