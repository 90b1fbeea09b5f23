/*
 * Runs coroutines owned by a component and steps the scene by hand, so each test knows in which
 * frame a wait should end. The routines record their progress in variables of the test, which are
 * checked between steps. The clock is global, so it is reset before each scene is built.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace {

using namespace engine;

class Host : public Component {};

// Each number marks one wait passed, so the length of steps tells where the routine is suspended.
// The references are kept across waits, so the caller's variables must outlive every resume.
Routine Script(std::vector<int>& steps, bool& flag) {
    steps.push_back(1);
    co_await NextFrame{};
    steps.push_back(2);
    co_await WaitForSeconds{0.5};
    steps.push_back(3);
    co_await WaitUntil{[&flag] { return flag; }};
    steps.push_back(4);
    co_await WaitForEndOfFrame{};
    steps.push_back(5);
}

TEST(Routines, WaitsForFramesGameTimeConditionsAndEndOfFrame) {
    Time::Reset();
    Scene scene;
    Host* host = scene.CreateObject("host")->AddComponent<Host>();
    std::vector<int> steps;
    bool flag = false;
    RoutineHandle h = host->StartRoutine(Script(steps, flag));
    EXPECT_EQ(steps, (std::vector<int>{1}));  // runs at once to its first wait
    scene.Step(0.1f);
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
    for (int i = 0; i < 4; ++i) scene.Step(0.1f);  // 0.4 s of the 0.5 s
    EXPECT_EQ(steps.size(), 2u);
    scene.Step(0.1f);
    EXPECT_EQ(steps.size(), 3u);
    // The time wait is over but flag is still false, so this frame must not advance the routine.
    scene.Step(0.1f);
    EXPECT_EQ(steps.size(), 3u);
    flag = true;
    scene.Step(0.1f);  // condition met and end of frame in the same frame
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(h.Done());
}

TEST(Routines, GameTimeWaitFollowsTimeScale) {
    Time::Reset();
    Scene scene;
    Host* host = scene.CreateObject("host")->AddComponent<Host>();
    std::vector<int> steps;
    // Already true, so only the time wait can hold the routine back.
    bool flag = true;
    host->StartRoutine(Script(steps, flag));
    scene.Step(0.1f);
    Time::SetTimeScale(0);
    // Two seconds of real time pass while game time stands still.
    for (int i = 0; i < 20; ++i) scene.Step(0.1f);
    EXPECT_EQ(steps.size(), 2u);
    Time::SetTimeScale(1);
}

TEST(Routines, StopWithOwnerAndOnDeactivation) {
    Time::Reset();
    Scene scene;
    auto* object = scene.CreateObject("host");
    Host* host = object->AddComponent<Host>();
    std::vector<int> steps;
    bool flag = false;
    RoutineHandle h = host->StartRoutine(Script(steps, flag));
    // Destruction is deferred, and the step completes it. Steps stays at 1, so the routine was not
    // resumed in that frame.
    scene.Destroy(host);
    scene.Step(0.1f);
    EXPECT_TRUE(h.Done());
    EXPECT_EQ(steps, (std::vector<int>{1}));

    Host* other = object->AddComponent<Host>();
    RoutineHandle h2 = other->StartRoutine(Script(steps, flag));
    // Deactivation ends the routine at once, without a step.
    object->SetActive(false);
    EXPECT_TRUE(h2.Done());
}

Routine SelfDestroying(Scene& scene, Component* self, int& after) {
    co_await NextFrame{};
    scene.Destroy(self);
    after = 1;  // still runs to the next wait
    co_await NextFrame{};
    after = 2;
}

TEST(Routines, RoutineThatDestroysItsOwnerEndsCleanly) {
    Time::Reset();
    Scene scene;
    Host* host = scene.CreateObject("host")->AddComponent<Host>();
    int after = 0;
    host->StartRoutine(SelfDestroying(scene, host, after));
    scene.Step(0.1f);
    // Had the routine outlived its owner, this frame would set after to 2.
    scene.Step(0.1f);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(scene.Routines().Count(), 0u);
}

Routine Child(int& done) {
    co_await WaitForSeconds{0.2};
    done = 1;
}

Routine Parent(Component* owner, int& done, bool& parentDone) {
    // The child runs to its own first wait inside StartRoutine; the parent then sleeps until the
    // child's handle is done.
    co_await WaitFor(owner->StartRoutine(Child(done)));
    parentDone = true;
}

TEST(Routines, AwaitAnotherRoutine) {
    Time::Reset();
    Scene scene;
    Host* host = scene.CreateObject("host")->AddComponent<Host>();
    int done = 0;
    bool parentDone = false;
    host->StartRoutine(Parent(host, done, parentDone));
    // The child needs two steps of 0.1 s. The third leaves room for the parent to wake one frame
    // later.
    for (int i = 0; i < 3 && !parentDone; ++i) scene.Step(0.1f);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(parentDone);
}

}  // namespace
