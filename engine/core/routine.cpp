/*
 * Runs coroutines in steps, resuming each when the wait it last reported is met. The Make
 * functions turn an awaited object into a RoutineWait, which Pass reads from the promise. The
 * scheduler owns the coroutine frames and shares a done flag with the handles, so a handle can
 * still be queried after its entry is gone.
 */
#include "engine/core/routine.h"

#include <exception>
#include <string>

#include "engine/core/component.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {

void Routine::promise_type::unhandled_exception() {
    try {
        // Rethrowing recovers the exception's type for the message. The exception ends here, so
        // one failing routine does not break the frame.
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("Routine stopped by an exception: ") + e.what());
    } catch (...) {
        Log::Error("Routine stopped by an unknown exception");
    }
    finished = true;
}

RoutineWait NextFrame::Make() const {
    RoutineWait w;
    w.kind = RoutineWait::Kind::NextFrame;
    // Pass needs a later frame than this one: a routine that waits in frame 10 resumes in frame 11
    // at the earliest.
    w.frame = Time::FrameCount();
    return w;
}

RoutineWait WaitForSeconds::Make() const {
    RoutineWait w;
    w.kind = RoutineWait::Kind::Condition;
    // The deadline is fixed when the wait begins: 2 seconds from game time 5 is ready at the first
    // pass at or after 7.
    double until = Time::GameTime() + seconds;
    w.ready = [until] { return Time::GameTime() >= until; };
    return w;
}

RoutineWait WaitForSecondsRealtime::Make() const {
    RoutineWait w;
    w.kind = RoutineWait::Kind::Condition;
    double until = Time::RealtimeSinceStartup() + seconds;
    w.ready = [until] { return Time::RealtimeSinceStartup() >= until; };
    return w;
}

RoutineWait WaitForEndOfFrame::Make() const {
    RoutineWait w;
    w.kind = RoutineWait::Kind::EndOfFrame;
    return w;
}

RoutineWait WaitUntil::Make() const {
    RoutineWait w;
    w.kind = RoutineWait::Kind::Condition;
    w.ready = predicate;
    return w;
}

RoutineHandle RoutineScheduler::Start(Component* owner, Routine routine) {
    auto done = std::make_shared<bool>(false);
    if (!routine.Valid()) {
        *done = true;
        return RoutineHandle(done);
    }
    auto entry = std::make_unique<Entry>();
    entry->owner = owner;
    // The owner is a raw pointer that may outlive its target; this token tells when it must no
    // longer be followed.
    if (owner) entry->ownerLife = owner->Life();
    entry->handle = routine.Release();
    entry->done = done;
    // The first step may start more routines and make the vector reallocate; the heap entry keeps
    // its address.
    Entry* raw = entry.get();
    entries_.push_back(std::move(entry));
    // Runs at once up to its first wait.
    Resume(*raw);
    return RoutineHandle(done);
}

void RoutineScheduler::Resume(Entry& e) {
    // The running check stops a routine from being resumed again from inside itself.
    if (!e.handle || *e.done || e.running) return;
    e.running = true;
    e.handle.resume();
    e.running = false;
    // done may have been set by Stop during the step; now that the routine has suspended, Finish
    // can destroy it.
    if (*e.done || e.handle.promise().finished) Finish(e);
}

void RoutineScheduler::Finish(Entry& e) {
    *e.done = true;
    // A routine that stops itself is destroyed once it has suspended.
    if (e.handle && !e.running) {
        e.handle.destroy();
        e.handle = nullptr;
    }
}

void RoutineScheduler::Stop(const RoutineHandle& handle) {
    for (auto& e : entries_)
        if (e->done == handle.done_) Finish(*e);
}

void RoutineScheduler::StopAll(const Component* owner) {
    for (auto& e : entries_)
        if (e->owner == owner && !*e->done) Finish(*e);
}

void RoutineScheduler::Pass(bool endOfFrame) {
    int64_t frame = Time::FrameCount();
    // Routines started during the pass wait for the next one.
    size_t count = entries_.size();
    // Entries are erased only after the loop, so indexes stay valid while routines start or stop
    // others.
    for (size_t i = 0; i < count && i < entries_.size(); ++i) {
        Entry* e = entries_[i].get();
        if (*e->done || !e->handle) continue;
        // Must come before the next check, which dereferences the owner.
        if (e->ownerLife && !e->ownerLife->alive) {
            Finish(*e);
            continue;
        }
        // Deactivating the object ends its routines for good rather than pausing them. Disabling
        // just the component does not stop them here.
        if (e->owner && (e->owner->IsDestroying() || !e->owner->Object().ActiveInHierarchy())) {
            Finish(*e);
            continue;
        }
        const RoutineWait& w = e->handle.promise().wait;
        bool go = false;
        switch (w.kind) {
            case RoutineWait::Kind::NextFrame:
                go = !endOfFrame && frame > w.frame;
                break;
            case RoutineWait::Kind::Condition:
                // A condition without a predicate counts as met.
                go = !endOfFrame && (!w.ready || w.ready());
                break;
            case RoutineWait::Kind::EndOfFrame:
                go = endOfFrame;
                break;
        }
        if (go) Resume(*e);
    }
    std::erase_if(entries_, [](const std::unique_ptr<Entry>& e) { return *e->done; });
}

void RoutineScheduler::Advance() {
    Pass(false);
}
void RoutineScheduler::AdvanceEndOfFrame() {
    Pass(true);
}

void RoutineScheduler::Clear() {
    // Marks outstanding handles done and frees suspended coroutines before their entries go.
    for (auto& e : entries_) Finish(*e);
    entries_.clear();
}

RoutineScheduler::~RoutineScheduler() {
    Clear();
}

}  // namespace engine
