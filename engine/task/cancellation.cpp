#include "engine/task/cancellation.h"

#include <algorithm>

namespace engine {

bool CancellationToken::IsCancelled() const {
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->cancelled;
}

bool CancellationToken::WaitFor(std::chrono::milliseconds timeout) const {
    if (!state) return false;
    std::unique_lock lock(state->mutex);
    return state->changed.wait_for(lock, timeout, [&] { return state->cancelled; });
}

CancellationSource::CancellationSource() : state(std::make_shared<detail::CancellationState>()) {}

CancellationSource CancellationSource::Linked(const CancellationToken& parent) {
    CancellationSource source;
    if (!parent.state) return source;
    bool parentCancelled;
    {
        std::lock_guard lock(parent.state->mutex);
        parentCancelled = parent.state->cancelled;
        if (!parentCancelled) {
            auto& children = parent.state->children;
            std::erase_if(children, [](const auto& w) { return w.expired(); });
            children.push_back(source.state);
        }
    }
    if (parentCancelled) source.Cancel();
    return source;
}

void CancellationSource::Cancel() {
    std::vector<std::weak_ptr<detail::CancellationState>> children;
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled) return;
        state->cancelled = true;
        children.swap(state->children);
    }
    state->changed.notify_all();
    for (auto& weak : children) {
        auto child = weak.lock();
        if (!child) continue;
        CancellationSource childSource;
        childSource.state = std::move(child);
        childSource.Cancel();
    }
}

bool CancellationSource::IsCancelled() const {
    std::lock_guard lock(state->mutex);
    return state->cancelled;
}

}  // namespace engine
