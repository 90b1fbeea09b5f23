/*
 * Builds small scenes and checks how an object's pose follows from its parent's: a local offset is
 * scaled, turned and shifted into world space, and the inverse call undoes that. Each test owns a
 * Scene, so nothing carries over between them. Vectors are compared through ExpectNear, as the
 * rotations go through floating-point maths and rarely land on exact values.
 */
#include <gtest/gtest.h>

#include "engine/core/scene.h"

namespace {

using engine::Quaternion;
using engine::Scene;
using engine::Vector3;

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Transform, ChildWorldPoseFollowsParentYawAndScale) {
    Scene scene;
    auto* parent = scene.CreateObject("parent");
    parent->SetPosition({10, 0, 0});
    parent->SetRotation(Quaternion::Euler(0, 90, 0));  // +Z turns into +X
    parent->SetLocalScale({2, 2, 2});
    auto* child = scene.CreateObject("child", parent);
    child->SetLocalPosition({0, 0, 1});
    // Local (0, 0, 1) is scaled to (0, 0, 2), turned by the yaw to (2, 0, 0) and added to (10, 0,
    // 0).
    ExpectNear(child->Position(), {12, 0, 0});
    ExpectNear(child->Forward(), {1, 0, 0});
    ExpectNear(child->Right(), {0, 0, -1});
    ExpectNear(child->LossyScale(), {2, 2, 2});
    ExpectNear(parent->InverseTransformPoint(child->Position()), {0, 0, 1});
    // Moving the parent moves the (cached) child pose.
    parent->SetPosition({0, 5, 0});
    ExpectNear(child->Position(), {2, 5, 0});
}

TEST(Transform, SetParentKeepsOrDropsWorldPose) {
    Scene scene;
    auto* parent = scene.CreateObject("parent");
    parent->SetPosition({0, 0, 10});
    parent->SetRotation(Quaternion::Euler(0, 180, 0));
    auto* kept = scene.CreateObject("kept");
    kept->SetPosition({1, 2, 3});
    kept->SetParent(parent, true);
    ExpectNear(kept->Position(), {1, 2, 3});
    // The world offset from the parent is (1, 2, -7); undoing the 180 degree yaw negates x and z.
    ExpectNear(kept->LocalPosition(), {-1, 2, 7});
    auto* moved = scene.CreateObject("moved");
    moved->SetPosition({1, 2, 3});
    moved->SetParent(parent, false);
    ExpectNear(moved->LocalPosition(), {1, 2, 3});
    ExpectNear(moved->Position(), {-1, 2, 7});
}

TEST(Transform, ParentingIntoOwnDescendantIsRefused) {
    Scene scene;
    auto* a = scene.CreateObject("a");
    auto* b = scene.CreateObject("b", a);
    a->SetParent(b);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(b->Parent(), a);
}

TEST(Transform, LayerOutsideRangeIsRejected) {
    Scene scene;
    auto* a = scene.CreateObject("a");
    a->SetLayer(9);
    // Both calls must leave the earlier 9 in place rather than clamp to a limit.
    a->SetLayer(32);
    a->SetLayer(-1);
    EXPECT_EQ(a->Layer(), 9);
}

}  // namespace
