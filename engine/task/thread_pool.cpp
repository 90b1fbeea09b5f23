/*
 * Runs submitted callables on worker threads fed from one locked queue, and reports each outcome
 * through a shared future. Submit links a job's cancellation to the pool's, so Shutdown reaches
 * queued and running jobs alike.
 */
#include "engine/task/thread_pool.h"

#include <algorithm>

namespace engine {

bool TaskHandle::IsDone() const {
    // A handle without a task counts as done; the zero wait only polls.
    return !done.valid() || done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool TaskHandle::WaitFor(std::chrono::milliseconds timeout) const {
    return !done.valid() || done.wait_for(timeout) == std::future_status::ready;
}

void TaskHandle::Wait() const {
    if (done.valid()) done.wait();
}

void TaskHandle::Get() const {
    if (done.valid()) done.get();
}

ThreadPool::ThreadPool(std::size_t threadCount) {
    // hardware_concurrency may return 0 when the count is unknown.
    if (threadCount == 0) threadCount = std::max(1u, std::thread::hardware_concurrency());
    workers.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) workers.emplace_back([this] { WorkerLoop(); });
}

ThreadPool::~ThreadPool() {
    Shutdown();
}

TaskHandle ThreadPool::Submit(Task task) {
    CancellationSource source = CancellationSource::Linked(poolCancel.Token());
    Job job{std::move(task), source.Token(), {}};
    std::shared_future<void> future = job.promise.get_future().share();
    {
        std::lock_guard lock(mutex);
        if (!stopping) {
            queue.push_back(std::move(job));
            wake.notify_one();
            return TaskHandle(std::move(future), std::move(source));
        }
    }
    // The refused job's promise is still fulfilled; otherwise Get() would throw a broken promise
    // error.
    source.Cancel();
    job.promise.set_value();
    return TaskHandle(std::move(future), std::move(source));
}

void ThreadPool::Shutdown() {
    {
        std::lock_guard lock(mutex);
        if (stopping && workers.empty()) return;
        stopping = true;
    }
    poolCancel.Cancel();
    // Idle workers sleep on wake, not on a token, so they need this call as well. The mutex is
    // free during the joins because workers need it to empty the queue.
    wake.notify_all();
    for (auto& worker : workers) {
        if (worker.joinable()) worker.join();
    }
    workers.clear();
}

std::size_t ThreadPool::PendingCount() const {
    std::lock_guard lock(mutex);
    return queue.size();
}

void ThreadPool::WorkerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            // An empty queue here means stopping is set, so remaining jobs run before a worker
            // leaves.
            if (queue.empty()) return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        try {
            job.task(job.token);
            job.promise.set_value();
        } catch (...) {
            // An exception leaving the thread function would end the process; stored here, it
            // reaches the caller of Get().
            job.promise.set_exception(std::current_exception());
        }
    }
}

}  // namespace engine
