/*
 * Checks the weather review's comparisons, verdicts and rain set-up without running the review
 * itself. CheckShots gets five hand-made steps and returns an empty text for a pass, or else the
 * text of the fault. The rain test needs a live session, since ConfigureRain works on that
 * session's own WeatherSystem, which the test then steps by hand through the end of the rain and
 * the drying.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "race/race_context.h"
#include "review/weather_review_probe.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing {
namespace {

TEST(WeatherReviewCompare, ApproxAndColourEquality) {
    // The tolerance grows with the values: a gap of 0.000002 is too much near 1, while 0.0001
    // passes near 1000. Around zero a tiny floor remains, enough for 1e-45 but not for 1e-40, so
    // denormal floats must not be flushed to zero.
    EXPECT_TRUE(WeatherReviewProbe::ApproxEqual(0.0f, 1e-45f));
    EXPECT_FALSE(WeatherReviewProbe::ApproxEqual(1.0f, 1.000002f));
    EXPECT_TRUE(WeatherReviewProbe::ApproxEqual(1.0f, 1.0f));
    EXPECT_TRUE(WeatherReviewProbe::ApproxEqual(1000.0f, 1000.0001f));
    EXPECT_FALSE(WeatherReviewProbe::ApproxEqual(0.0f, 1e-40f));
    EXPECT_TRUE(WeatherReviewProbe::ColourEqual({0.2f, 0.3f, 0.4f, 1.0f}, {0.2f, 0.3f, 0.4f, 1.0f}));
    // Colours are compared more loosely than single floats: this gap is 25 millionths of the value
    // and still passes.
    EXPECT_TRUE(WeatherReviewProbe::ColourEqual({0.2f, 0.3f, 0.4f, 1.0f}, {0.2f + 5e-6f, 0.3f, 0.4f, 1.0f}));
    EXPECT_FALSE(WeatherReviewProbe::ColourEqual({0.2f, 0.3f, 0.4f, 1.0f}, {0.2f, 0.3f, 0.41f, 1.0f}));
}

// The five steps as a passing review sees them; each check fails with its own text when one value is off.
TEST(WeatherReviewShots, EachCheckFailsOnItsOwnFault) {
    using Shot = WeatherReviewProbe::Shot;
    const engine::Color dryRoad{0.3f, 0.3f, 0.32f, 1.0f};
    const engine::Color wetRoad{0.22f, 0.22f, 0.24f, 1.0f};
    const std::vector<Shot> good = {
        {"dry", true, false, false, 0.0f, 0.0f, 0, 0, dryRoad, 0.2f},
        {"light", true, true, false, 1.0f, 1.0f, 100, 20, wetRoad, 0.8f},
        {"heavy", true, true, true, 1.0f, 1.0f, 300, 60, wetRoad, 0.83f},
        {"half", true, false, false, 0.5f, 0.5f, 0, 10, wetRoad, 0.5f},
        {"dried", true, false, false, 0.0f, 0.0f, 0, 0, dryRoad, 0.2f},
    };
    // The unchanged steps have to pass first, or the faults below would prove nothing.
    EXPECT_EQ(WeatherReviewProbe::CheckShots(good), "");
    struct Case {
        const char* fault;
        std::function<void(std::vector<Shot>&)> change;
    } cases[] = {
        {"Weather review took fewer than five steps", [](auto& s) { s.pop_back(); }},
        {"Light/heavy rain steps do not match WeatherSystem.Raining/Heavy", [](auto& s) { s[2].heavy = false; }},
        {"Light/heavy rain steps do not match WeatherSystem.Raining/Heavy", [](auto& s) { s[3].raining = true; }},
        {"Road wetness of half differs from WeatherSystem.Wetness", [](auto& s) { s[3].surfaceWetness = 0.45f; }},
        {"Ten seconds of rain did not wet the road fully", [](auto& s) {
             // Both wetness values move together, as changing one alone would be caught by the
             // check that compares them.
             s[1].weatherWetness = s[1].surfaceWetness = 0.9f;
         }},
        {"Road colour and reflection did not change with wetness", [dryRoad](auto& s) { s[2].road = dryRoad; }},
        {"Road colour and reflection did not change with wetness", [](auto& s) { s[2].gloss = 0.2f; }},
        {"Rain splashes did not follow the rain", [](auto& s) { s[0].splashes = 1; }},
        {"Rain splashes did not follow the rain", [](auto& s) { s[2].drops = 100; }},
        {"Asphalt was not half dried halfway through drying", [](auto& s) {
             s[3].weatherWetness = s[3].surfaceWetness = 0.6f;
         }},
        {"Asphalt was not half dried halfway through drying", [](auto& s) { s[3].drops = 5; }},
        {"Asphalt did not recover its dry look after drying", [wetRoad](auto& s) { s[4].road = wetRoad; }},
        {"Asphalt did not recover its dry look after drying", [](auto& s) { s[4].gloss = 0.21f; }},
    };
    for (const Case& c : cases) {
        // A new copy for each case keeps one fault from leaking into the next.
        std::vector<Shot> shots = good;
        c.change(shots);
        EXPECT_EQ(WeatherReviewProbe::CheckShots(shots), c.fault);
    }
}

class WeatherRain : public Testing::SessionTest {};

// The rain made certain for 10 s, its end at 140 s and the drying after it; the tunables come back.
TEST_F(WeatherRain, ConfigureRainWetsAndDriesOnTheWeatherSystem) {
    StartSession();
    RaceSession& session = game->session;
    ASSERT_TRUE(session.context);
    // This is a copy, taken before ConfigureRain touches the rules; a reference would compare the
    // config with itself.
    const WeatherConfig before = session.context->rules.weather;
    WeatherSystem& weather = session.context->weather;
    for (bool heavy : {true, false}) {
        SCOPED_TRACE(heavy ? "heavy" : "light");
        // Clears the rain and drying left by the heavy pass before the light one.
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
        // The arguments are race time, progress and elapsed time: 110 + 30 = 140. Progress has
        // reached RainEndProgress, so this step ends the rain.
        weather.Step(140.0f, weather.RainEndProgress, 30.0f);
        EXPECT_FALSE(weather.Raining);
        EXPECT_FLOAT_EQ(weather.RainEndedAt, 140.0f);
        EXPECT_FLOAT_EQ(weather.DryingSeconds, 20.0f);
        // Halfway through the 20 drying seconds, wetness is 1 - 10 / 20 = 0.5; ten seconds later
        // none is left.
        weather.Step(150.0f, weather.RainEndProgress, 10.0f);
        EXPECT_NEAR(weather.Wetness, 0.5f, 1e-5f);
        weather.Step(160.0f, weather.RainEndProgress, 10.0f);
        EXPECT_NEAR(weather.Wetness, 0.0f, 1e-6f);
    }
}

}  // namespace
}  // namespace KagiroRacing
