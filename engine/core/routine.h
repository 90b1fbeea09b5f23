#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class Component;

// When a suspended routine may go on.
struct RoutineWait {
    enum class Kind { NextFrame, Condition, EndOfFrame };
    Kind kind = Kind::NextFrame;
    std::function<bool()> ready;  // for Condition
    int64_t frame = 0;            // frame of suspension, for NextFrame
};

// A resumable main-thread routine (C++20 coroutine). Create one by calling a function that returns
// Routine and uses co_await; start it with Component::StartRoutine. Advanced once per frame after
// Update; stopped with its owner.
class Routine {
public:
    struct promise_type {
        RoutineWait wait;
        bool finished = false;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept {
            finished = true;
            return {};
        }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Destroy();
            handle_ = std::exchange(o.handle_, nullptr);
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Destroy(); }

    bool Valid() const { return static_cast<bool>(handle_); }
    Handle Release() { return std::exchange(handle_, nullptr); }

private:
    void Destroy() {
        if (handle_) handle_.destroy();
        handle_ = nullptr;
    }
    Handle handle_;
};

// A started routine; Done() once it ran to its end or was stopped.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::shared_ptr<bool> done) : done_(std::move(done)) {}
    bool Done() const { return !done_ || *done_; }
    bool Valid() const { return static_cast<bool>(done_); }
    bool operator==(const RoutineHandle& o) const { return done_ == o.done_; }

private:
    friend class RoutineScheduler;
    std::shared_ptr<bool> done_;
};

namespace detail {
template <class Wait>
struct BasicAwaiter {
    Wait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h) { h.promise().wait = wait.Make(); }
    void await_resume() const noexcept {}
};
}  // namespace detail

// co_await NextFrame{}: resume in the next frame's routine pass.
struct NextFrame {
    RoutineWait Make() const;
};
// co_await WaitForSeconds{s}: scaled game time.
struct WaitForSeconds {
    double seconds = 0;
    RoutineWait Make() const;
};
// co_await WaitForSecondsRealtime{s}: unscaled real time.
struct WaitForSecondsRealtime {
    double seconds = 0;
    RoutineWait Make() const;
};
// co_await WaitForEndOfFrame{}: resume at the end of this frame, after rendering and the GUI.
struct WaitForEndOfFrame {
    RoutineWait Make() const;
};
// co_await WaitUntil{pred}: resume in the first routine pass where pred() is true.
struct WaitUntil {
    std::function<bool()> predicate;
    RoutineWait Make() const;
};

inline detail::BasicAwaiter<NextFrame> operator co_await(NextFrame w) {
    return {w};
}
inline detail::BasicAwaiter<WaitForSeconds> operator co_await(WaitForSeconds w) {
    return {w};
}
inline detail::BasicAwaiter<WaitForSecondsRealtime> operator co_await(WaitForSecondsRealtime w) {
    return {w};
}
inline detail::BasicAwaiter<WaitForEndOfFrame> operator co_await(WaitForEndOfFrame w) {
    return {w};
}
inline detail::BasicAwaiter<WaitUntil> operator co_await(WaitUntil w) {
    return {std::move(w)};
}

// co_await WaitFor(request): anything with Done() (a web request, a RoutineHandle), held by
// shared_ptr or by value.
template <class T>
WaitUntil WaitFor(std::shared_ptr<T> awaited) {
    return WaitUntil{[awaited] { return !awaited || awaited->Done(); }};
}
inline WaitUntil WaitFor(RoutineHandle handle) {
    return WaitUntil{[handle] { return handle.Done(); }};
}

// Owns every running routine; the scene advances it.
class RoutineScheduler {
public:
    RoutineHandle Start(Component* owner, Routine routine);
    void Stop(const RoutineHandle& handle);
    void StopAll(const Component* owner);
    // One pass over the routines waiting for frames, time or conditions.
    void Advance();
    // The routines waiting for the end of the frame.
    void AdvanceEndOfFrame();
    size_t Count() const { return entries_.size(); }
    void Clear();
    ~RoutineScheduler();

private:
    struct Entry {
        const Component* owner = nullptr;
        std::shared_ptr<const LifeToken> ownerLife;
        Routine::Handle handle;
        std::shared_ptr<bool> done;
        bool running = false;
    };
    void Resume(Entry& e);
    void Finish(Entry& e);
    void Pass(bool endOfFrame);
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace engine
