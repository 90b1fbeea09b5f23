/*
 * Collects callables under a mutex and runs them in batches on the thread that calls Drain, with
 * the lock released so that an action may itself post.
 */
#include "engine/task/main_thread_dispatcher.h"

namespace engine {

MainThreadDispatcher& MainThreadDispatcher::Shared() {
    static MainThreadDispatcher dispatcher;
    return dispatcher;
}

void MainThreadDispatcher::Post(Action action) {
    // Calling an empty std::function would throw inside Drain.
    if (!action) return;
    std::lock_guard lock(mutex);
    pending.push_back(std::move(action));
}

std::size_t MainThreadDispatcher::Drain() {
    std::deque<Action> batch;
    {
        std::lock_guard lock(mutex);
        // Swapping bounds the pass: an action that posts itself again cannot keep this loop
        // running.
        batch.swap(pending);
    }
    std::size_t ran = 0;
    while (!batch.empty()) {
        Action action = std::move(batch.front());
        // Removed before it runs, so an action that throws is not queued again.
        batch.pop_front();
        try {
            action();
        } catch (...) {
            // Keep what has not run yet, ahead of anything posted meanwhile.
            std::lock_guard lock(mutex);
            pending.insert(pending.begin(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
            throw;
        }
        ++ran;
    }
    return ran;
}

std::size_t MainThreadDispatcher::PendingCount() const {
    std::lock_guard lock(mutex);
    return pending.size();
}

}  // namespace engine
