#include <gtest/gtest.h>

#include <limits>

#include "race/race_context.h"
#include "review/weather_review_probe.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing {
namespace {

TEST(WeatherReviewCompare, ApproxAndColourEquality) {
    EXPECT_TRUE(WeatherReviewProbe::ApproxEqual(0.0f, 1e-45f));
    EXPECT_FALSE(WeatherReviewProbe::ApproxEqual(1.0f, 1.000002f));
    EXPECT_TRUE(WeatherReviewProbe::ApproxEqual(1.0f, 1.0f));
    EXPECT_TRUE(WeatherReviewProbe::ApproxEqual(1000.0f, 1000.0001f));
    EXPECT_FALSE(WeatherReviewProbe::ApproxEqual(0.0f, 1e-40f));
    EXPECT_TRUE(WeatherReviewProbe::ColourEqual({0.2f, 0.3f, 0.4f, 1.0f}, {0.2f, 0.3f, 0.4f, 1.0f}));
    EXPECT_TRUE(WeatherReviewProbe::ColourEqual({0.2f, 0.3f, 0.4f, 1.0f}, {0.2f + 5e-6f, 0.3f, 0.4f, 1.0f}));
    EXPECT_FALSE(WeatherReviewProbe::ColourEqual({0.2f, 0.3f, 0.4f, 1.0f}, {0.2f, 0.3f, 0.41f, 1.0f}));
}

class WeatherRain : public Testing::SessionTest {};

// The rain made certain for 10 s, its end at 140 s and the drying after it; the tunables come back.
TEST_F(WeatherRain, ConfigureRainWetsAndDriesOnTheWeatherSystem) {
    StartSession();
    RaceSession& session = game->session;
    ASSERT_TRUE(session.context);
    const WeatherConfig before = session.context->rules.weather;
    WeatherSystem& weather = session.context->weather;
    for (bool heavy : {true, false}) {
        SCOPED_TRACE(heavy ? "heavy" : "light");
        weather.Reset();
        WeatherReviewProbe::ConfigureRain(session, heavy);
        EXPECT_TRUE(weather.HasRain);
        EXPECT_TRUE(weather.Raining);
        EXPECT_EQ(weather.Heavy, heavy);
        EXPECT_FLOAT_EQ(weather.Wetness, 1.0f);
        EXPECT_EQ(session.raceTime, 110.0f);
        const WeatherConfig& after = session.context->rules.weather;
        EXPECT_EQ(after.Probability, before.Probability);
        EXPECT_EQ(after.LightChance, before.LightChance);
        EXPECT_EQ(after.DurationMin, before.DurationMin);
        EXPECT_EQ(after.DurationMax, before.DurationMax);
        EXPECT_EQ(after.DryingRatio, before.DryingRatio);
        weather.Step(140.0f, weather.RainEndProgress, 30.0f);
        EXPECT_FALSE(weather.Raining);
        EXPECT_FLOAT_EQ(weather.RainEndedAt, 140.0f);
        EXPECT_FLOAT_EQ(weather.DryingSeconds, 20.0f);
        weather.Step(150.0f, weather.RainEndProgress, 10.0f);
        EXPECT_NEAR(weather.Wetness, 0.5f, 1e-5f);
        weather.Step(160.0f, weather.RainEndProgress, 10.0f);
        EXPECT_NEAR(weather.Wetness, 0.0f, 1e-6f);
    }
}

}  // namespace
}  // namespace KagiroRacing
