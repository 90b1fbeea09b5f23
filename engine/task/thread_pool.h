#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/task/cancellation.h"

namespace engine {

// Handle to one submitted task: wait for it, ask it to stop, see how it ended.
class TaskHandle {
public:
    TaskHandle() = default;

    bool Valid() const { return done.valid(); }
    bool IsDone() const;
    // Waits until the task has finished; true when it has.
    bool WaitFor(std::chrono::milliseconds timeout) const;
    void Wait() const;
    // Asks the task to stop; it sees this through its token.
    void Cancel() { cancel.Cancel(); }
    bool IsCancelled() const { return cancel.IsCancelled(); }
    // Waits, then rethrows what the task threw, if anything.
    void Get() const;

private:
    friend class ThreadPool;
    TaskHandle(std::shared_future<void> f, CancellationSource c) : done(std::move(f)), cancel(std::move(c)) {}
    std::shared_future<void> done;
    CancellationSource cancel;
};

// A fixed set of worker threads running submitted tasks in submission order.
class ThreadPool {
public:
    using Task = std::function<void(CancellationToken)>;

    // threadCount 0 picks the hardware concurrency (at least 1).
    explicit ThreadPool(std::size_t threadCount = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a task. After Shutdown the task is not run; its handle is done and cancelled.
    TaskHandle Submit(Task task);

    // Cancels every task's token, lets the workers finish what is queued (tasks see the
    // cancellation and can return early), and joins them. Safe to call twice.
    void Shutdown();

    std::size_t ThreadCount() const { return workers.size(); }
    std::size_t PendingCount() const;

private:
    struct Job {
        Task task;
        CancellationToken token;
        std::promise<void> promise;
    };
    void WorkerLoop();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
    CancellationSource poolCancel;
    std::vector<std::jthread> workers;
};

}  // namespace engine
