#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <utility>

// Hands a worker's result to `handler` on the context's thread, always through its event loop and
// never within this call, even when the work is already done; nothing when the context goes first.
template<typename Result, typename Handler>
void whenWorkerFinished(QFuture<Result> future, QObject* context, Handler handler)
{
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, handler = std::move(handler)]() mutable {
                         watcher->deleteLater();
                         handler(watcher->result());
                     });
    watcher->setFuture(std::move(future));
}
