/*
 * Tolerance-based checks shared by the math tests: vectors are compared per component and
 * rotations by the angle between them, and a miss is a non-fatal failure, so the calling test runs
 * on.
 */
#pragma once

#include <gtest/gtest.h>

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

namespace engine::test {

inline void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// Same rotation (q and -q are the same rotation).
inline void ExpectSameRotation(Quaternion actual, Quaternion expected, float toleranceDegrees = 1e-2f) {
    // The comparison is strict, so a tolerance of 0 would fail even for identical rotations.
    EXPECT_LT(Quaternion::Angle(actual, expected), toleranceDegrees)
        << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
        << ") expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", " << expected.w
        << ")";
}

}  // namespace engine::test
