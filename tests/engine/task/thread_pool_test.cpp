/*
 * Checks cooperative cancellation on its own, then the pool built around it: cancelling stops no
 * thread by force, it only changes what a task's token reports, and the task must look and return.
 * Tests wait on handles or spin on a started flag to reach a known state, and the 10 s waits are
 * upper limits, not delays. Locals captured by reference are destroyed before the pool declared
 * above them, so tasks using them have to finish first.
 */
#include "engine/task/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "engine/task/cancellation.h"

using namespace engine;
using namespace std::chrono_literals;

TEST(Cancellation, DefaultTokenIsNeverCancelled) {
    CancellationToken token;
    EXPECT_FALSE(token.CanBeCancelled());
    EXPECT_FALSE(token.IsCancelled());
    EXPECT_FALSE(token.WaitFor(1ms));
}

TEST(Cancellation, CancelIsSeenByTokensAndWakesWaiters) {
    CancellationSource source;
    CancellationToken token = source.Token();
    EXPECT_FALSE(token.WaitFor(5ms));
    std::jthread canceller([&] { source.Cancel(); });
    // Cancel may come before or during this wait; either way the result is true, while a timeout
    // gives false.
    EXPECT_TRUE(token.WaitFor(10s));
    EXPECT_TRUE(token.IsCancelled());
    EXPECT_TRUE(source.IsCancelled());
    source.Cancel();  // second call is harmless
    EXPECT_TRUE(token.IsCancelled());
}

TEST(Cancellation, LinkedSourceFollowsParentButNotTheOtherWay) {
    CancellationSource parent;
    CancellationSource child = CancellationSource::Linked(parent.Token());
    CancellationSource sibling = CancellationSource::Linked(parent.Token());
    child.Cancel();
    EXPECT_FALSE(parent.IsCancelled());
    EXPECT_FALSE(sibling.IsCancelled());
    parent.Cancel();
    EXPECT_TRUE(sibling.IsCancelled());
    // Linking to an already cancelled parent gives a cancelled source.
    EXPECT_TRUE(CancellationSource::Linked(parent.Token()).IsCancelled());
}

TEST(ThreadPool, RunsEveryTaskOnWorkerThreads) {
    ThreadPool pool(4);
    EXPECT_EQ(pool.ThreadCount(), 4u);
    std::atomic<int> sum{0};
    std::atomic<int> onCaller{0};
    auto caller = std::this_thread::get_id();
    std::vector<TaskHandle> handles;
    for (int i = 1; i <= 100; ++i) {
        // Several workers add to sum at once, hence the atomic; i is copied because the loop moves
        // on before the task runs.
        handles.push_back(pool.Submit([&, i](CancellationToken) {
            sum += i;
            if (std::this_thread::get_id() == caller) ++onCaller;
        }));
    }
    for (auto& h : handles) ASSERT_TRUE(h.WaitFor(10s));
    EXPECT_EQ(sum.load(), 5050);
    EXPECT_EQ(onCaller.load(), 0);
}

TEST(ThreadPool, CancellingAHandleStopsItsTaskOnly) {
    // Two workers are needed: the long task holds one until cancelled, and the other task would
    // never start behind it.
    ThreadPool pool(2);
    std::atomic<bool> started{false};
    TaskHandle longTask = pool.Submit([&](CancellationToken token) {
        started = true;
        while (!token.WaitFor(1ms)) {
        }
    });
    // Starts as true so that the check below fails unless the task really wrote false.
    std::atomic<bool> otherCancelled{true};
    TaskHandle other = pool.Submit([&](CancellationToken token) { otherCancelled = token.IsCancelled(); });
    ASSERT_TRUE(other.WaitFor(10s));
    EXPECT_FALSE(otherCancelled.load());
    while (!started) std::this_thread::yield();
    EXPECT_FALSE(longTask.IsDone());
    longTask.Cancel();
    EXPECT_TRUE(longTask.WaitFor(10s));
    EXPECT_TRUE(longTask.IsCancelled());
}

TEST(ThreadPool, ShutdownCancelsRunningTasksAndFinishesEveryHandle) {
    // A single worker keeps the next three tasks queued behind the running one until Shutdown.
    ThreadPool pool(1);
    std::atomic<bool> started{false};
    std::atomic<int> queuedSawCancel{0};
    TaskHandle running = pool.Submit([&](CancellationToken token) {
        started = true;
        while (!token.WaitFor(1ms)) {
        }
    });
    std::vector<TaskHandle> queued;
    for (int i = 0; i < 3; ++i)
        queued.push_back(pool.Submit([&](CancellationToken token) {
            if (token.IsCancelled()) ++queuedSawCancel;
        }));
    while (!started) std::this_thread::yield();
    pool.Shutdown();
    EXPECT_TRUE(running.IsDone());
    for (auto& h : queued) EXPECT_TRUE(h.IsDone());
    // Queued tasks are not dropped: each still runs, with its token already cancelled.
    EXPECT_EQ(queuedSawCancel.load(), 3);

    bool ran = false;
    TaskHandle late = pool.Submit([&](CancellationToken) { ran = true; });
    // After Shutdown the handle comes back finished and the body is never run, so waiting on it
    // cannot hang.
    EXPECT_TRUE(late.IsDone());
    EXPECT_TRUE(late.IsCancelled());
    EXPECT_FALSE(ran);
    pool.Shutdown();
}

TEST(ThreadPool, ExceptionReachesTheHandleAndTheWorkerSurvives) {
    ThreadPool pool(1);
    TaskHandle bad = pool.Submit([](CancellationToken) { throw std::runtime_error("boom"); });
    // Get rethrows the task's exception on the calling thread.
    EXPECT_THROW(bad.Get(), std::runtime_error);
    std::atomic<bool> ran{false};
    // With one worker, this completes only if the pool can still run tasks after the throw.
    pool.Submit([&](CancellationToken) { ran = true; }).Wait();
    EXPECT_TRUE(ran.load());
}
