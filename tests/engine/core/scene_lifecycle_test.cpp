/*
 * Checks the order in which a scene calls its components, and what lookups and references return
 * while objects are added, moved, switched off or destroyed. Probe components write each callback
 * to a shared journal, which the fixture points at its own log, and the tests compare that log
 * with an exact list. Probes can also run a hook inside Update, which lets a test change the scene
 * in the middle of a frame. Frames advance only through Step, so a test can look at the state
 * before and after deferred work.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/ref.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace {

using engine::Component;
using engine::Ref;
using engine::Scene;
using engine::SceneObject;

// Global so that probes can reach the log without being handed it. While it is null, notes are
// dropped.
std::vector<std::string>* journal = nullptr;

void Note(const std::string& s) {
    if (journal) journal->push_back(s);
}

class Probe : public Component {
public:
    // The priority is set in the constructor, so it is in place before the scene makes its first
    // callback.
    explicit Probe(std::string tag = "probe", int priority = 0) : tag(std::move(tag)) { SetExecutionPriority(priority); }
    void Awake() override { Note(tag + ".Awake"); }
    void OnEnable() override { Note(tag + ".OnEnable"); }
    void Start() override { Note(tag + ".Start"); }
    void Update() override {
        Note(tag + ".Update");
        // Runs after the note, so whatever the hook causes appears in the log behind this probe's
        // own Update.
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override { Note(tag + ".LateUpdate"); }
    void OnDisable() override { Note(tag + ".OnDisable"); }
    void OnDestroy() override { Note(tag + ".OnDestroy"); }
    std::string tag;
    std::function<void(Probe&)> onUpdate;
};

class SceneLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time::Reset();
        journal = &log;
    }
    // Runs before the members are destroyed, so callbacks made while the scene is torn down are
    // not recorded.
    void TearDown() override { journal = nullptr; }
    std::vector<std::string> log;
    Scene scene;
};

TEST_F(SceneLifecycle, PriorityThenCreationOrderAcrossTwoFrames) {
    SceneObject* o = scene.CreateObject("o");
    o->AddComponent<Probe>("late", 10);
    o->AddComponent<Probe>("first", -5);
    o->AddComponent<Probe>("a", 0);
    o->AddComponent<Probe>("b", 0);
    // Drops the Awake and OnEnable notes made while adding, leaving only what the frames produce.
    log.clear();
    scene.Step(1.0f / 60);
    scene.Step(1.0f / 60);
    std::vector<std::string> frame = {"first.Start",     "a.Start",         "b.Start",      "late.Start",
                                      "first.Update",    "a.Update",        "b.Update",     "late.Update",
                                      "first.LateUpdate", "a.LateUpdate",   "b.LateUpdate", "late.LateUpdate"};
    // Skips the four Start entries, which must not come again in the second frame. The full
    // expectation is 12 + 8 = 20 notes.
    std::vector<std::string> second(frame.begin() + 4, frame.end());
    std::vector<std::string> expected = frame;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(log, expected);
}

TEST_F(SceneLifecycle, AwakeAndEnableRunWhenAddedStartBeforeFirstUpdate) {
    SceneObject* o = scene.CreateObject("o");
    o->AddComponent<Probe>("p");
    // Start is absent because no frame has run yet.
    EXPECT_EQ(log, (std::vector<std::string>{"p.Awake", "p.OnEnable"}));
}

TEST_F(SceneLifecycle, ComponentAddedDuringUpdateStartsBeforeItsFirstUpdateNextFrame) {
    SceneObject* o = scene.CreateObject("o");
    Probe* spawner = o->AddComponent<Probe>("spawner");
    spawner->onUpdate = [o](Probe& self) {
        o->AddComponent<Probe>("child", -100);  // lower priority than its spawner
        // Clears the hook so that only one child is ever added.
        self.onUpdate = nullptr;
    };
    scene.Step(0.016f);
    log.clear();
    scene.Step(0.016f);
    // Finding child.Start here, after the log was cleared, shows that the child was not started in
    // the frame that added it. Its priority of -100 then puts it ahead of the spawner in both
    // passes.
    EXPECT_EQ(log, (std::vector<std::string>{"child.Start", "child.Update", "spawner.Update", "child.LateUpdate",
                                            "spawner.LateUpdate"}));
}

TEST_F(SceneLifecycle, DestroyedInUpdateGetsNoFurtherCallbacksAndRefReadsNull) {
    SceneObject* o = scene.CreateObject("o");
    // The lower priority makes the killer update first, while the victim's Update for that frame
    // is still to come.
    Probe* killer = o->AddComponent<Probe>("killer", -1);
    Probe* victim = o->AddComponent<Probe>("victim", 0);
    Ref<Probe> ref(victim);
    scene.Step(0.016f);
    killer->onUpdate = [&](Probe&) { scene.Destroy(victim); };
    log.clear();
    scene.Step(0.016f);
    // The victim loses its Update and LateUpdate at once, but its OnDisable and OnDestroy wait
    // until the killer's LateUpdate is over.
    EXPECT_EQ(log, (std::vector<std::string>{"killer.Update", "killer.LateUpdate", "victim.OnDisable",
                                            "victim.OnDestroy"}));
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(o->GetComponent<Probe>(), killer);
}

TEST_F(SceneLifecycle, RefStaysValidUntilEndOfFrameAndObjectDestroyTakesChildren) {
    SceneObject* parent = scene.CreateObject("parent");
    SceneObject* child = scene.CreateObject("child", parent);
    child->AddComponent<Probe>("c");
    Ref<SceneObject> parentRef(parent), childRef(child);
    scene.Destroy(parent);
    EXPECT_TRUE(parentRef);  // deferred
    // Lookup by name already skips an object marked for destruction, although the reference to it
    // still holds.
    EXPECT_EQ(scene.Find("parent"), nullptr);
    scene.Step(0.016f);
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childRef);
    EXPECT_TRUE(scene.Objects().empty());
    // The child was never destroyed by name; its component gets OnDestroy because the parent goes.
    EXPECT_EQ(log.back(), "c.OnDestroy");
}

TEST_F(SceneLifecycle, DeactivationDisablesSubtreeAndReactivationEnables) {
    SceneObject* parent = scene.CreateObject("parent");
    SceneObject* child = scene.CreateObject("child", parent);
    child->AddComponent<Probe>("c");
    scene.Step(0.016f);
    log.clear();
    parent->SetActive(false);
    EXPECT_FALSE(child->ActiveInHierarchy());
    // The child's own switch is untouched, which is what lets it come back when the parent does.
    EXPECT_TRUE(child->ActiveSelf());
    scene.Step(0.016f);
    parent->SetActive(true);
    // The step between the two switches adds nothing, so an inactive child gets no Update, and
    // coming back does not repeat Awake or Start.
    EXPECT_EQ(log, (std::vector<std::string>{"c.OnDisable", "c.OnEnable"}));
}

TEST_F(SceneLifecycle, AwakeWaitsForActivation) {
    SceneObject* o = scene.CreateObject("o");
    o->SetActive(false);
    Probe* p = o->AddComponent<Probe>("p");
    EXPECT_TRUE(log.empty());
    // Disabling the component first separates the two callbacks: activating the object brings
    // Awake alone, and OnEnable waits for the component's own switch.
    p->SetEnabled(false);
    o->SetActive(true);
    EXPECT_EQ(log, (std::vector<std::string>{"p.Awake"}));
    p->SetEnabled(true);
    EXPECT_EQ(log.back(), "p.OnEnable");
}

TEST_F(SceneLifecycle, FindAndComponentQueries) {
    SceneObject* root = scene.CreateObject("root");
    SceneObject* a = scene.CreateObject("a", root);
    SceneObject* b = scene.CreateObject("b", a);
    b->SetTag("MainCamera");
    b->AddComponent<Probe>("deep");
    b->SetActive(false);
    // The path is relative to root and names one child per level.
    EXPECT_EQ(root->FindChild("a/b"), b);
    EXPECT_EQ(root->FindChild("a/x"), nullptr);
    // The only probe sits on an inactive object, so it is found just when inactive ones are asked
    // for.
    EXPECT_EQ(root->GetComponentInChildren<Probe>(), nullptr);
    EXPECT_NE(root->GetComponentInChildren<Probe>(true), nullptr);
    EXPECT_EQ(scene.FindWithTag("MainCamera"), nullptr);  // inactive
    b->SetActive(true);
    EXPECT_EQ(scene.FindWithTag("MainCamera"), b);
    Probe* got = b->GetOrAddComponent<Probe>();
    // A newly added probe would carry the default tag "probe", so "deep" proves the existing one
    // was returned.
    EXPECT_EQ(got->tag, "deep");
    EXPECT_EQ(scene.FindObjectOfType<Probe>(), got);
}

TEST_F(SceneLifecycle, ImmediateDestroyDuringUpdateSkipsTheRemovedAndStartsNothingTwice) {
    SceneObject* keep = scene.CreateObject("keep");
    SceneObject* doomed = scene.CreateObject("doomed");
    Probe* killer = keep->AddComponent<Probe>("killer", -1);
    doomed->AddComponent<Probe>("victim", 0);
    keep->AddComponent<Probe>("after", 1);
    // Uses up every Start, so any Start seen later would be a repeat.
    scene.Step(0.016f);
    killer->onUpdate = [&](Probe& self) {
        self.onUpdate = nullptr;
        scene.DestroyImmediate(doomed);
    };
    log.clear();
    scene.Step(0.016f);
    // Immediate destruction calls OnDisable and OnDestroy inside the killer's Update, so they come
    // before after.Update. The update pass must then go on past the removed victim without
    // skipping the probe behind it.
    EXPECT_EQ(log, (std::vector<std::string>{"killer.Update", "victim.OnDisable", "victim.OnDestroy", "after.Update",
                                            "killer.LateUpdate", "after.LateUpdate"}));
    log.clear();
    scene.Step(0.016f);
    // A further frame shows that the removal left the order intact for the two that remain.
    EXPECT_EQ(log, (std::vector<std::string>{"killer.Update", "after.Update", "killer.LateUpdate", "after.LateUpdate"}));
}

// The list of components found stays true through every kind of change, asked again after each.
TEST_F(SceneLifecycle, FindObjectsOfTypeFollowsEveryChange) {
    SceneObject* root = scene.CreateObject("root");
    SceneObject* a = scene.CreateObject("a", root);
    SceneObject* b = scene.CreateObject("b");
    Probe* pa = a->AddComponent<Probe>("pa");
    pa->SetEnabled(false);  // disabled: its object's activation changes call no OnDisable
    Probe* pb = b->AddComponent<Probe>("pb");
    // Queries the scene anew on each call, so a stale result kept from an earlier call would show
    // up.
    auto found = [&](bool inactive = false) { return scene.FindObjectsOfType<Probe>(inactive); };
    // Being disabled does not hide pa; the search looks at whether the object is active, not the
    // component.
    EXPECT_EQ(found(), (std::vector<Probe*>{pa, pb}));
    root->SetActive(false);
    EXPECT_EQ(found(), (std::vector<Probe*>{pb}));
    EXPECT_EQ(found(true), (std::vector<Probe*>{pa, pb}));
    b->SetParent(root);
    // Moving b under the inactive root hides its probe, though b's own switch is still on.
    EXPECT_TRUE(found().empty());
    root->SetActive(true);
    EXPECT_EQ(found(), (std::vector<Probe*>{pa, pb}));
    Probe* pb2 = b->AddComponent<Probe>("pb2");
    EXPECT_EQ(found(), (std::vector<Probe*>{pa, pb, pb2}));
    scene.Destroy(pb);  // deferred, but no longer found
    EXPECT_EQ(found(), (std::vector<Probe*>{pa, pb2}));
    scene.Step(0.016f);
    EXPECT_EQ(found(), (std::vector<Probe*>{pa, pb2}));
    scene.Destroy(a);
    // Destroying the object hides its component before the step, even from a search that includes
    // inactive ones.
    EXPECT_EQ(found(true), (std::vector<Probe*>{pb2}));
    scene.Step(0.016f);
    EXPECT_EQ(found(true), (std::vector<Probe*>{pb2}));
    // Searching by the base class counts every component, so this shows that pb2 is the only one
    // left in the scene.
    EXPECT_EQ(scene.FindObjectsOfType<Component>().size(), 1u);
}

// Whether an object is active in the hierarchy, after each change of an activity switch or a parent, down a
// chain of three.
TEST_F(SceneLifecycle, ActiveInHierarchyFollowsSwitchesAndParents) {
    SceneObject* a = scene.CreateObject("a");
    SceneObject* b = scene.CreateObject("b", a);
    SceneObject* c = scene.CreateObject("c", b);
    SceneObject* other = scene.CreateObject("other");
    auto states = [&] {
        return std::vector<bool>{a->ActiveInHierarchy(), b->ActiveInHierarchy(), c->ActiveInHierarchy()};
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<bool> active;  // a, b, c
    };
    // Each row starts from the state the row before it left, so the order matters. After "a on, c
    // still off", for example, a and b are active but c stays off through its own switch. In the
    // last row b leaves a for the root, so b and c are active although a is off.
    const Step steps[] = {
        {"built", [] {}, {true, true, true}},
        {"a off", [&] { a->SetActive(false); }, {false, false, false}},
        {"c off under a", [&] { c->SetActive(false); }, {false, false, false}},
        {"a on, c still off", [&] { a->SetActive(true); }, {true, true, false}},
        {"c on", [&] { c->SetActive(true); }, {true, true, true}},
        {"other off, b moved under it", [&] { other->SetActive(false); b->SetParent(other); }, {true, false, false}},
        {"b back under a", [&] { b->SetParent(a); }, {true, true, true}},
        {"b to the root while a is off", [&] { a->SetActive(false); b->SetParent(nullptr); }, {false, true, true}},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(states(), step.active) << step.what;
    }
}

}  // namespace
