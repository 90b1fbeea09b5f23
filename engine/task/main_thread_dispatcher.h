#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace engine {

// Work posted from any thread to run on the main thread. The scene calls Drain() once per frame.
class MainThreadDispatcher {
public:
    using Action = std::function<void()>;

    // The dispatcher the scene drains.
    static MainThreadDispatcher& Shared();

    void Post(Action action);

    // Runs, on the calling thread and in posting order, everything queued when the call began.
    // Work posted while draining runs at the next Drain. Returns how many actions ran.
    std::size_t Drain();

    std::size_t PendingCount() const;

private:
    mutable std::mutex mutex;
    std::deque<Action> pending;
};

}  // namespace engine
