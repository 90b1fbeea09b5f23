/*
 * Spreads one-way cancellation through a tree of shared states. A child holds its parent strongly
 * and a parent holds its children weakly, so linked states keep their ancestors alive without an
 * ownership cycle. Cancelling walks down the tree to wake waiters; reading walks up it to find a
 * set flag.
 */
#include "engine/task/cancellation.h"

#include <algorithm>

namespace engine {
namespace {

// A state counts as cancelled as soon as any ancestor is, even before the cancel has
// reached it, so a linked token never reads "not cancelled" after its parent was.
bool ChainCancelled(const detail::CancellationState* state) {
    for (; state; state = state->parent.get()) {
        if (state->cancelled.load(std::memory_order_acquire)) return true;
    }
    return false;
}

void CancelState(const std::shared_ptr<detail::CancellationState>& state) {
    std::vector<std::weak_ptr<detail::CancellationState>> children;
    {
        // Setting the flag under the mutex stops a waiter from testing it, missing the
        // notification and then sleeping. The children are swapped out so they can be cancelled
        // after this lock is released.
        std::lock_guard lock(state->mutex);
        if (state->cancelled.load()) return;
        state->cancelled.store(true, std::memory_order_release);
        children.swap(state->children);
    }
    state->changed.notify_all();
    for (auto& weak : children) {
        if (auto child = weak.lock()) CancelState(child);
    }
}

}  // namespace

bool CancellationToken::IsCancelled() const {
    return ChainCancelled(state.get());
}

bool CancellationToken::WaitFor(std::chrono::milliseconds timeout) const {
    // A default token returns at once, without sleeping for the timeout.
    if (!state) return false;
    std::unique_lock lock(state->mutex);
    return state->changed.wait_for(lock, timeout, [&] { return ChainCancelled(state.get()); });
}

CancellationSource::CancellationSource() : state(std::make_shared<detail::CancellationState>()) {}

CancellationSource CancellationSource::Linked(const CancellationToken& parent) {
    CancellationSource source;
    if (!parent.state) return source;
    source.state->parent = parent.state;
    bool parentCancelled;
    {
        // Test and registration share one lock, so a concurrent cancel either finds the child in
        // the list or is seen here.
        std::lock_guard lock(parent.state->mutex);
        parentCancelled = parent.state->cancelled.load();
        if (!parentCancelled) {
            auto& children = parent.state->children;
            // Keeps a long-lived parent from gathering entries for sources that are gone.
            std::erase_if(children, [](const auto& w) { return w.expired(); });
            children.push_back(source.state);
        }
    }
    if (parentCancelled) source.Cancel();
    return source;
}

void CancellationSource::Cancel() {
    CancelState(state);
}

bool CancellationSource::IsCancelled() const {
    return ChainCancelled(state.get());
}

}  // namespace engine
