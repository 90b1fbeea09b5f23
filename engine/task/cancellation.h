#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

namespace detail {
struct CancellationState;
}

// Read side of a cancellation request. A default token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;

    bool IsCancelled() const;
    bool CanBeCancelled() const { return state != nullptr; }

    // Blocks until cancelled or the timeout passes; returns true when cancelled.
    bool WaitFor(std::chrono::milliseconds timeout) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> s) : state(std::move(s)) {}
    std::shared_ptr<detail::CancellationState> state;
};

// Owner side: Cancel() is seen by every token handed out, from any thread. Cancelling is one-way.
class CancellationSource {
public:
    CancellationSource();

    // A source that is also cancelled when `parent` is.
    static CancellationSource Linked(const CancellationToken& parent);

    void Cancel();
    bool IsCancelled() const;
    CancellationToken Token() const { return CancellationToken(state); }

private:
    std::shared_ptr<detail::CancellationState> state;
};

namespace detail {
struct CancellationState {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> cancelled{false};
    std::shared_ptr<CancellationState> parent;
    std::vector<std::weak_ptr<CancellationState>> children;
};
}  // namespace detail

}  // namespace engine
