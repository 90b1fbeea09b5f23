#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace {

using namespace engine;

// A capture clock advances by its fixed step whatever the frame really took; 0 lets it go again.
TEST(FrameClock, CaptureDeltaReplacesTheWallClockUntilReleased) {
    Time::Reset();
    Scene scene;
    Time::SetCaptureDeltaTime(1.0f / 30.0f);
    for (float real : {0.001f, 0.9f, 0.0f}) {
        scene.Step(real);
        EXPECT_FLOAT_EQ(Time::DeltaTime(), 1.0f / 30.0f) << real;
        EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), 1.0f / 30.0f) << real;
    }
    EXPECT_NEAR(Time::GameTime(), 0.1, 1e-6);
    EXPECT_NEAR(Time::UnscaledTime(), 0.1, 1e-6);

    Time::SetCaptureDeltaTime(0.0f);
    scene.Step(0.25f);
    EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.25f);
    Time::SetCaptureDeltaTime(-1.0f);
    EXPECT_EQ(Time::CaptureDeltaTime(), 0.0f);
    Time::Reset();
}

}  // namespace
