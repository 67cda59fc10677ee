#pragma once

#include "common/StaleGuard.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent>
#include <exception>
#include <memory>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The one way work leaves the main thread: it runs on a worker, what it gave comes back on the
// thread of an object that asked for it, and it is dropped when that object is gone or the result
// has gone stale meanwhile (a newer run, a lock).

// What one run of work gave: its value, or the exception it ended with.
template<typename T> class WorkerOutcome
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    // Runs `work` here, keeping what it returns or throws.
    template<typename Work> static WorkerOutcome of(Work& work)
    {
        WorkerOutcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                outcome.m_value.emplace();
            } else {
                outcome.m_value.emplace(work());
            }
        } catch (...) {
            outcome.m_error = std::current_exception();
        }
        return outcome;
    }

    bool failed() const { return m_error != nullptr; }
    // Null when the work returned.
    const std::exception_ptr& error() const { return m_error; }
    // What the work returned; throws what it threw.
    Stored& value()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_value;
    }

private:
    std::optional<Stored> m_value;
    std::exception_ptr m_error;
};

namespace WorkerTask {

// Hands `future`'s outcome to `then` on `context`'s thread, always through its event loop, never
// within this call, even when the work is already done, and not at all once `context` is gone. The
// outcome is taken out of `future`, so `then` holds its only copy and can wipe a secret in it. The
// returned future ends once `then` has run or was dropped, so a test (or a caller) can wait for it.
template<typename T, typename Then> QFuture<void> deliver(QFuture<WorkerOutcome<T>> future, QObject* context, Then then)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    auto* watcher = new QFutureWatcher<WorkerOutcome<T>>(context);
    // Ends the caller's future also when the watcher dies with its context, before delivering.
    QObject::connect(watcher, &QObject::destroyed, [done] { done->finish(); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done, then = std::move(then)]() mutable {
                         watcher->deleteLater();
                         const auto finish = qScopeGuard([&done] { done->finish(); });
                         then(watcher->future().takeResult());
                     });
    watcher->setFuture(std::move(future));
    return done->future();
}

// Runs `work` on a worker of `pool` (the global pool by default) and hands its outcome to `then`
// on `context`'s thread, as `deliver` does. Whatever `work` throws reaches `then` in the outcome.
template<typename Work, typename Then>
QFuture<void> run(QObject* context, Work work, Then then, QThreadPool* pool = nullptr)
{
    using T = std::invoke_result_t<Work&>;
    QFuture<WorkerOutcome<T>> future = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                                                         [work = std::move(work)]() mutable {
                                                             return WorkerOutcome<T>::of(work);
                                                         });
    return deliver(std::move(future), context, std::move(then));
}

// The same for a ticket taken earlier: several runs can share one ticket, and any later `next` or
// `invalidate` drops all of them.
template<typename Work, typename Then>
QFuture<void> runWhileCurrent(QObject* context, StaleGuard& guard, StaleGuard::Ticket ticket, Work work, Then then,
                              QThreadPool* pool = nullptr)
{
    using T = std::invoke_result_t<Work&>;
    return run(
        context, std::move(work),
        [&guard, ticket, then = std::move(then)](WorkerOutcome<T> outcome) mutable {
            if (guard.isCurrent(ticket))
                then(std::move(outcome));
        },
        pool);
}

// The same, with the outcome dropped unless the run is still `guard`'s newest when it arrives; the
// run takes its ticket now. `guard` belongs to `context` (or outlives it).
template<typename Work, typename Then>
QFuture<void> runLatest(QObject* context, StaleGuard& guard, Work work, Then then, QThreadPool* pool = nullptr)
{
    return runWhileCurrent(context, guard, guard.next(), std::move(work), std::move(then), pool);
}

// Runs `work(part)` for every part below `count` on the workers of `pool` (the global pool by
// default) and returns once all have run, the calling thread waiting meanwhile. For a burst of
// work that the caller needs before it can go on, split into parts that touch nothing shared.
template<typename Work> void forEachPart(std::size_t count, Work work, QThreadPool* pool = nullptr)
{
    std::vector<std::size_t> parts(count);
    std::iota(parts.begin(), parts.end(), std::size_t(0));
    QtConcurrent::blockingMap(pool ? pool : QThreadPool::globalInstance(), parts,
                              [&work](const std::size_t& part) { work(part); });
}

} // namespace WorkerTask
