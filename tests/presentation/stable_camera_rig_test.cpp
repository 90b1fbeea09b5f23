#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "presentation/stable_camera_rig.h"
#include "scenery/realism_look.h"

namespace KagiroRacing {
namespace {

using engine::Quaternion;
using engine::Vector3;

constexpr float Frame = 1.0f / 60.0f;
constexpr float Pi = 3.14159265358979f;

float Rad(float degrees) { return degrees * Pi / 180.0f; }

// A car-space offset turned by a heading (degrees, clockwise from above): x along right, z along forward.
Vector3 Turned(Vector3 offset, float heading) {
    const float s = std::sin(Rad(heading)), c = std::cos(Rad(heading));
    return {offset.x * c + offset.z * s, offset.y, -offset.x * s + offset.z * c};
}

Vector3 Normalized(Vector3 v) {
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

void ExpectNear(Vector3 actual, Vector3 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << " x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << " y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what << " z";
}

// Sets the detailed look for one test and puts it back.
struct LookGuard {
    bool saved = RealismLook::Enabled;
    explicit LookGuard(bool enabled) { RealismLook::Enabled = enabled; }
    ~LookGuard() { RealismLook::Enabled = saved; }
};

struct Pose {
    Vector3 position;
    Quaternion rotation;
    float fov = 0.0f;
    Vector3 Forward() const { return rotation * Vector3::Forward(); }
    Vector3 Right() const { return rotation * Vector3::Right(); }
};

Pose Evaluate(StableCameraRig& rig, Vector3 carPosition, Quaternion carRotation, int mode, bool menu, float dt) {
    Pose pose;
    rig.Evaluate(carPosition, carRotation, mode, menu, dt, pose.position, pose.rotation, pose.fov);
    return pose;
}

const Vector3 CarAt{120.0f, 4.0f, -35.0f};

// The first evaluation of a fresh rig, for each view: where the camera stands, where it looks, its field
// of view. Chase-type views use the heading only, so the car is given a pitch and a roll.
TEST(StableCameraRig, FirstPoseOfEveryViewStandsAtItsOffsetAndLooksAtItsTarget) {
    struct Case {
        std::string name;
        int mode;
        bool menu;
        Vector3 camera, lookAt;
        float fov;
    };
    const std::vector<Case> cases = {
        {"chase", 0, false, {0.0f, 3.2f, -7.7f}, {0.0f, 0.75f, 8.5f}, 62.0f},
        {"far chase", 2, false, {0.0f, 6.8f, -12.0f}, {0.0f, 0.65f, 10.0f}, 60.0f},
        {"unknown mode as chase", 5, false, {0.0f, 3.2f, -7.7f}, {0.0f, 0.75f, 8.5f}, 62.0f},
        {"showroom from chase", 0, true, {4.5f, 3.1f, -8.4f}, {-3.1f, 0.5f, 1.5f}, 59.0f},
        {"showroom from cockpit", 1, true, {4.5f, 3.1f, -8.4f}, {-3.1f, 0.5f, 1.5f}, 59.0f},
        {"showroom from far chase", 2, true, {4.5f, 3.1f, -8.4f}, {-3.1f, 0.5f, 1.5f}, 59.0f},
    };
    const float heading = 30.0f;
    const Quaternion tilted = Quaternion::Euler(8.0f, heading, -5.0f);
    for (const Case& c : cases) {
        StableCameraRig rig;
        const Pose pose = Evaluate(rig, CarAt, tilted, c.mode, c.menu, Frame);
        const Vector3 camera = CarAt + Turned(c.camera, heading);
        const Vector3 look = CarAt + Turned(c.lookAt, heading);
        ExpectNear(pose.position, camera, 1e-3f, c.name + " position");
        ExpectNear(pose.Forward(), Normalized(look - camera), 1e-4f, c.name + " forward");
        EXPECT_NEAR(pose.Right().y, 0.0f, 1e-5f) << c.name << ": the chase camera never rolls";
        EXPECT_FLOAT_EQ(pose.fov, c.fov) << c.name;
        EXPECT_TRUE(rig.initialized) << c.name;
        EXPECT_NEAR(rig.yaw, heading, 1e-3f) << c.name;
        EXPECT_FLOAT_EQ(rig.height, CarAt.y) << c.name;
    }
}

// The cockpit camera rides at the driver's eye in the car's full rotation, pitched nose-down.
TEST(StableCameraRig, CockpitSitsAtTheEyeOfEitherLookPitchedDown) {
    struct Case {
        bool detailed;
        Vector3 eye;
        float pitch;
    };
    for (const Case& c : {Case{true, {0.0f, 1.085f, -0.43f}, 4.0f}, Case{false, {0.0f, 1.04f, -0.08f}, 0.32f}}) {
        LookGuard look(c.detailed);
        const std::string name = c.detailed ? "detailed" : "baseline";
        ExpectNear(StableCameraRig::CockpitEye(), c.eye, 0.0f, name + " eye");

        StableCameraRig rig;
        const float heading = 250.0f;
        const Pose level = Evaluate(rig, CarAt, Quaternion::Euler(0.0f, heading, 0.0f), 1, false, Frame);
        ExpectNear(level.position, CarAt + Turned(c.eye, heading), 1e-4f, name + " position");
        const float p = Rad(c.pitch);
        const Vector3 ahead = Turned({0.0f, 0.0f, 1.0f}, heading);
        ExpectNear(level.Forward(), {ahead.x * std::cos(p), -std::sin(p), ahead.z * std::cos(p)}, 1e-5f,
                   name + " forward");
        EXPECT_FLOAT_EQ(level.fov, 74.0f);
        EXPECT_FALSE(rig.initialized) << "the cockpit leaves the chase state alone";

        // On a banked, climbing car the eye and the view turn with the body.
        const Quaternion body = Quaternion::Euler(-6.0f, heading, 12.0f);
        const Pose banked = Evaluate(rig, CarAt, body, 1, false, Frame);
        ExpectNear(banked.position, CarAt + body * c.eye, 1e-4f, name + " banked position");
        ExpectNear(banked.Right(), body * Vector3::Right(), 1e-5f, name + " banked right");
    }
}

// One frame of smoothing after the car has turned and climbed away from the snapped state.
TEST(StableCameraRig, HeadingAndHeightCloseTheirGapByTheirResponse) {
    struct Case {
        std::string name;
        int mode;
        bool menu;
        float dt;
        float headingShare, heightShare;  // 1 - exp(-dt / response)
    };
    const std::vector<Case> cases = {
        {"chase, one frame", 0, false, Frame, 0.211872f, 0.242535f},
        {"far chase, one frame", 2, false, Frame, 0.211872f, 0.242535f},
        {"showroom, one frame", 0, true, Frame, 0.211872f, 0.242535f},
        {"showroom with cockpit mode, one frame", 1, true, Frame, 0.378855f, 0.242535f},
        {"chase, a tenth of a second", 0, false, 0.1f, 0.760349f, 0.811124f},
        {"chase, paused", 0, false, 0.0f, 0.0f, 0.0f},
        {"chase, negative dt", 0, false, -0.5f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        StableCameraRig rig;
        Evaluate(rig, CarAt, Quaternion::Euler(0.0f, 100.0f, 0.0f), c.mode, c.menu, Frame);
        const Vector3 moved = CarAt + Vector3(3.0f, 2.0f, 1.0f);
        Evaluate(rig, moved, Quaternion::Euler(0.0f, 140.0f, 0.0f), c.mode, c.menu, c.dt);
        EXPECT_NEAR(rig.yaw, 100.0f + 40.0f * c.headingShare, 1e-3f) << c.name;
        EXPECT_NEAR(rig.height, CarAt.y + 2.0f * c.heightShare, 1e-4f) << c.name;
    }
}

// Held still over many frames the chase view settles on the pose a fresh rig would snap to; the base
// point follows the car's ground position at once, only its height and heading lag.
TEST(StableCameraRig, ChaseSettlesOnTheSnappedPoseOfTheNewCarPose) {
    StableCameraRig follower;
    Evaluate(follower, CarAt, Quaternion::Euler(0.0f, 60.0f, 0.0f), 0, false, Frame);
    const Vector3 there = CarAt + Vector3(-20.0f, 1.5f, 40.0f);
    const Quaternion turned = Quaternion::Euler(0.0f, 95.0f, 0.0f);
    Pose lagging = Evaluate(follower, there, turned, 0, false, Frame);
    StableCameraRig fresh;
    const Pose snapped = Evaluate(fresh, there, turned, 0, false, Frame);
    EXPECT_GT(std::abs(lagging.position.x - snapped.position.x) + std::abs(lagging.position.y - snapped.position.y),
              0.5f);
    for (int frame = 0; frame < 240; ++frame) lagging = Evaluate(follower, there, turned, 0, false, Frame);
    ExpectNear(lagging.position, snapped.position, 1e-3f, "settled position");
    ExpectNear(lagging.Forward(), snapped.Forward(), 1e-4f, "settled forward");
}

// The smoothed heading takes the short way round and is never wrapped.
TEST(StableCameraRig, HeadingTakesTheShortWayRound) {
    struct Case {
        std::string name;
        float from, to;
        float settled;  // the unwrapped heading reached
    };
    const std::vector<Case> cases = {
        {"350 to 10 through 360", 350.0f, 10.0f, 370.0f},
        {"10 to 350 through 0", 10.0f, 350.0f, -10.0f},
        {"170 to 200", 170.0f, 200.0f, 200.0f},
        {"5 to 184 just under a half turn", 5.0f, 184.0f, 184.0f},
    };
    for (const Case& c : cases) {
        StableCameraRig rig;
        Evaluate(rig, CarAt, Quaternion::Euler(0.0f, c.from, 0.0f), 0, false, Frame);
        float previous = rig.yaw;
        Evaluate(rig, CarAt, Quaternion::Euler(0.0f, c.to, 0.0f), 0, false, Frame);
        EXPECT_EQ(rig.yaw > previous, c.settled > c.from) << c.name << ": first frame turns the short way";
        for (int frame = 0; frame < 400; ++frame) {
            previous = rig.yaw;
            Evaluate(rig, CarAt, Quaternion::Euler(0.0f, c.to, 0.0f), 0, false, Frame);
            EXPECT_LE(std::abs(rig.yaw - c.settled), std::abs(previous - c.settled) + 1e-4f) << c.name;
        }
        EXPECT_NEAR(rig.yaw, c.settled, 1e-2f) << c.name;
    }
}

// The turn from the smoothed yaw, which may run past a full turn, to a heading in 0..360.
TEST(StableCameraRig, HeadingTurnIsTheShortestSignedTurnAndAHalfTurnIsPositive) {
    struct Case {
        float from, to, turn;
    };
    for (const Case& c : {Case{350.0f, 10.0f, 20.0f}, Case{10.0f, 350.0f, -20.0f}, Case{0.0f, 180.0f, 180.0f},
                          Case{270.0f, 90.0f, 180.0f}, Case{-90.0f, 90.0f, 180.0f}, Case{730.0f, 5.0f, -5.0f},
                          Case{-725.0f, 350.0f, -5.0f}, Case{100.0f, 100.0f, 0.0f}, Case{0.0f, 181.0f, -179.0f}})
        EXPECT_NEAR(StableCameraRig::HeadingTurn(c.from, c.to), c.turn, 1e-3f) << c.from << " to " << c.to;
}

// Reset makes the next chase evaluation snap; the cockpit view in between neither reads nor moves the
// smoothed state, so coming back without a reset resumes from where the chase left off.
TEST(StableCameraRig, ResetSnapsAndTheCockpitKeepsTheChaseState) {
    StableCameraRig rig;
    Evaluate(rig, CarAt, Quaternion::Euler(0.0f, 20.0f, 0.0f), 0, false, Frame);
    const Vector3 later = CarAt + Vector3(0.0f, 3.0f, 50.0f);
    const Quaternion turned = Quaternion::Euler(0.0f, 80.0f, 0.0f);
    Evaluate(rig, later, turned, 0, false, Frame);
    const float yaw = rig.yaw, height = rig.height;

    for (int frame = 0; frame < 30; ++frame) Evaluate(rig, later, turned, 1, false, Frame);
    EXPECT_FLOAT_EQ(rig.yaw, yaw);
    EXPECT_FLOAT_EQ(rig.height, height);
    const Pose resumed = Evaluate(rig, later, turned, 0, false, 0.0f);
    ExpectNear(resumed.position, Vector3(later.x, height, later.z) + Turned({0.0f, 3.2f, -7.7f}, yaw), 1e-3f,
               "resumed from the left state");

    rig.Reset();
    EXPECT_FALSE(rig.initialized);
    const Pose snapped = Evaluate(rig, later, turned, 0, false, Frame);
    ExpectNear(snapped.position, later + Turned({0.0f, 3.2f, -7.7f}, 80.0f), 1e-3f, "snapped");
    EXPECT_NEAR(rig.yaw, 80.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rig.height, later.y);
}

}  // namespace
}  // namespace KagiroRacing
