#pragma once

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <functional>

// Waits for work to end, never for a clock: the event loop runs until the work says it is done,
// however long a loaded machine takes. A hang is caught by ctest's timeout, not by a guess here.

template<typename T> void waitForFinished(const QFuture<T>& future)
{
    if (future.isFinished())
        return;
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    loop.exec();
}

// Runs the event loop until `done` holds, asking again each time `sender` emits `signal`.
template<typename Sender, typename Signal>
void waitUntil(const Sender* sender, Signal signal, const std::function<bool()>& done)
{
    if (done())
        return;
    QEventLoop loop;
    const QMetaObject::Connection connection = QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    loop.exec();
    QObject::disconnect(connection);
}
