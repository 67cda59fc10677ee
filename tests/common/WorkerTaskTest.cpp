/*
 * Checks how work run on a pool thread hands its outcome back to the thread of a context object.
 * The outcome, a value or an exception, reaches the handler through that thread's event loop, so
 * the tests must keep the loop running while they wait. Other tests cover results that must not
 * arrive: those whose context was deleted and those a StaleGuard has made out of date. Semaphores
 * fix the order of events, so nothing depends on timing.
 */
#include "common/WorkerTask.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Processes events while it waits; blocking on the future would stop the very loop that delivers
// the outcome. Returns false after 60 seconds, so a hang becomes a failed test.
bool waitFor(const QFuture<void>& future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, 60000);
}

TEST(WorkerTaskTest, TheResultArrivesOnTheContextsThreadThroughItsEventLoop)
{
    QObject context;
    // Set on the worker's thread and read here after the future has finished, so the two accesses
    // do not overlap.
    Qt::HANDLE workerThread = nullptr;
    Qt::HANDLE deliveredOn = nullptr;
    std::optional<int> delivered;

    QFuture<void> done = WorkerTask::run(
        &context,
        [&] {
            workerThread = QThread::currentThreadId();
            return 42;
        },
        [&](WorkerOutcome<int> outcome) {
            deliveredOn = QThread::currentThreadId();
            delivered = outcome.value();
        });
    // Never within the call, even when the worker is quick.
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(delivered, 42);
    EXPECT_EQ(deliveredOn, QThread::currentThreadId());
    EXPECT_NE(workerThread, QThread::currentThreadId());
}

TEST(WorkerTaskTest, WhatTheWorkThrowsReachesTheHandler)
{
    QObject context;
    std::exception_ptr error;
    QFuture<void> done = WorkerTask::run(
        &context, []() -> void { throw std::runtime_error("disk full"); },
        [&](WorkerOutcome<void> outcome) {
            error = outcome.error();
            // Asking a failed outcome for its value throws the worker's exception again, with its
            // type kept.
            EXPECT_THROW(outcome.value(), std::runtime_error);
        });
    ASSERT_TRUE(waitFor(done));
    ASSERT_TRUE(error);
}

TEST(WorkerTaskTest, TheHandlerHoldsTheOnlyCopyOfTheResult)
{
    // A copy left behind in the future would keep a secret the handler wipes.
    QObject context;
    bool alone = false;
    QFuture<void> done = WorkerTask::run(
        &context, [] { return QByteArray("secret"); },
        [&](WorkerOutcome<QByteArray> outcome) { alone = outcome.value().isDetached(); });
    // isDetached is true only while no other QByteArray shares the bytes, so a copy kept anywhere
    // would turn the flag false.
    ASSERT_TRUE(waitFor(done));
    EXPECT_TRUE(alone);
}

TEST(WorkerTaskTest, NothingIsDeliveredOnceTheContextIsGone)
{
    QSemaphore release;
    bool delivered = false;
    auto* context = new QObject;
    QFuture<void> done = WorkerTask::run(
        context,
        [&] {
            release.acquire();
            return 1;
        },
        [&](WorkerOutcome<int>) { delivered = true; });
    // The worker is still held by the semaphore or has not started, so the context is surely gone
    // before there is a result.
    delete context;
    release.release();
    // The caller's future still ends, so nobody waits for ever.
    ASSERT_TRUE(waitFor(done));
    // Lets the pool finish and then runs pending events, so that a late delivery would have
    // happened before the check.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(WorkerTaskTest, AStaleResultIsDroppedAndTheNewestDelivered)
{
    // The first run is held back until the second has been delivered, so the older result arrives
    // last and must not follow the newer one.
    QObject context;
    StaleGuard guard;
    QSemaphore firstMayFinish;
    QList<int> delivered;

    QFuture<void> first = WorkerTask::runLatest(
        &context, guard,
        [&] {
            firstMayFinish.acquire();
            return 1;
        },
        [&](WorkerOutcome<int> outcome) { delivered.append(outcome.value()); });
    QFuture<void> second = WorkerTask::runLatest(
        &context, guard, [] { return 2; }, [&](WorkerOutcome<int> outcome) { delivered.append(outcome.value()); });
    ASSERT_TRUE(waitFor(second));
    firstMayFinish.release();
    // The future of a dropped run still finishes; only its handler is skipped.
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(delivered, QList<int> { 2 });

    // A lock makes every run so far stale, also one that shares its ticket with others.
    const StaleGuard::Ticket ticket = guard.next();
    QFuture<void> third = WorkerTask::runWhileCurrent(
        &context, guard, ticket, [] { return 3; },
        [&](WorkerOutcome<int> outcome) { delivered.append(outcome.value()); });
    // No events are processed between the start and this call, so even a worker that is already
    // done cannot have delivered yet.
    guard.invalidate();
    ASSERT_TRUE(waitFor(third));
    EXPECT_EQ(delivered, QList<int> { 2 });
}

TEST(WorkerTaskTest, RunsOnTheGivenPool)
{
    QObject context;
    QThreadPool serial;
    serial.setMaxThreadCount(1);
    // Stays 0 if the work runs on some other pool, since nothing else uses this one.
    int busyInSerial = 0;
    QFuture<void> done = WorkerTask::run(
        &context, [&] { busyInSerial = serial.activeThreadCount(); }, [](WorkerOutcome<void>) {}, &serial);
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(busyInSerial, 1);
}

} // namespace
