/*
 * Checks how a contact push is stored and released bit by bit over a 0.14 s window. A push is
 * either a single number, returned by Step, or a velocity vector, whose share comes from
 * StepVector. When both are used in one tick, the vector share is read first, then Step moves the
 * window on.
 */
#include "race/contact_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace KagiroRacing {
namespace {

using engine::Vector3;
constexpr float Dt = 1.0f / 60.0f;

TEST(ContactResponse, ReleasesTheWholeVectorOverTheWindow) {
    ContactResponse c;
    c.Add(Vector3(1.08f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(c.remaining, 0.14f);
    Vector3 sum;
    Vector3 first;
    int steps = 0;
    for (int i = 0; i < 20; ++i) {
        Vector3 part = c.StepVector(Dt);
        c.Step(Dt);
        if (i == 0) first = part;
        // 0.14 s is 8.4 ticks of 1/60 s, so the ninth tick releases the rest.
        if (part.SqrMagnitude() > 0.0f) steps = i + 1;
        sum += part;
    }
    EXPECT_EQ(steps, 9);
    EXPECT_NEAR(sum.x, 1.08f, 1e-5f);
    EXPECT_NEAR(first.x / 1.08f, Dt / 0.14f, 1e-5f);
    EXPECT_NEAR(first.x / 1.08f, 0.119f, 1e-3f);
    EXPECT_FLOAT_EQ(c.remaining, 0.0f);
}

TEST(ContactResponse, HeadingPartAndWindow) {
    ContactResponse c;
    c.Add(2.0f);
    // A second push adds to the first and restarts the window at 0.14 s; the times do not add up.
    c.Add(1.0f);
    EXPECT_FLOAT_EQ(c.Pending, 3.0f);
    EXPECT_FLOAT_EQ(c.remaining, 0.14f);
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i) sum += c.Step(Dt);
    EXPECT_NEAR(sum, 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(c.Pending, 0.0f);
    EXPECT_FLOAT_EQ(c.Step(Dt), 0.0f);
    EXPECT_FLOAT_EQ(c.Step(-1.0f), 0.0f);
}

TEST(ContactResponse, NonFiniteInputIsIgnored) {
    ContactResponse c;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad component drops the whole vector, and the window stays closed.
    c.Add(Vector3(nan, 0.0f, 0.0f));
    c.Add(Vector3(0.0f, 0.0f, inf));
    c.Add(nan);
    c.Add(inf);
    EXPECT_FLOAT_EQ(c.Pending, 0.0f);
    EXPECT_FLOAT_EQ(c.remaining, 0.0f);
    EXPECT_EQ(c.PendingVelocity, Vector3::Zero());
}

TEST(ContactResponse, RestoreClampsTheWindow) {
    ContactResponse c;
    // A push without time left to release it is discarded. Longer windows are cut to 0.14 s.
    c.Restore(2.0f, 0.0f);
    EXPECT_FLOAT_EQ(c.Pending, 0.0f);
    c.Restore(3.0f, 5.0f);
    EXPECT_FLOAT_EQ(c.Pending, 3.0f);
    EXPECT_FLOAT_EQ(c.remaining, 0.14f);
    c.Restore(3.0f, -1.0f);
    EXPECT_FLOAT_EQ(c.Pending, 0.0f);
    EXPECT_FLOAT_EQ(c.remaining, 0.0f);
    c.RestoreVector(Vector3(1.0f, 0.0f, 2.0f));
    EXPECT_EQ(c.PendingVelocity, Vector3(1.0f, 0.0f, 2.0f));
    c.Reset();
    EXPECT_EQ(c.PendingVelocity, Vector3::Zero());
}

}  // namespace
}  // namespace KagiroRacing
