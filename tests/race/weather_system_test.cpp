/*
 * Tests rain in a race from the plan to the drying track, and its copy to an online client.
 * Configure draws the plan from a random source: whether it rains, how hard, how long and where in
 * the race. Step then follows race time and the leader's progress, opens and closes the rain
 * window and derives wetness and grip from it. A step back in time is refused, while a fall in
 * progress is held at the highest value so far. CaptureOnline and ApplyOnline carry the state
 * between two systems, and Valid judges a state by itself.
 */
#include "race/weather_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "engine/random/random.h"
#include "race/weather_config.h"

namespace KagiroRacing {
namespace {

// A scripted random source that counts its draws.
struct Script {
    // A draw past the end would read an empty deque, which is undefined, so a script must hold at
    // least as many values as the code takes. Spare values let an extra draw show up as a wrong
    // count instead.
    std::deque<double> values;
    int draws = 0;
    std::function<double()> Source() {
        // The function keeps a pointer to this Script and may be called just while it lives.
        // ConfigureHeavyWindow, with its local script, relies on Configure drawing its values
        // before it returns.
        return [this] {
            ++draws;
            double v = values.front();
            values.pop_front();
            return v;
        };
    }
};

class WeatherTest : public ::testing::Test {
protected:
    void TearDown() override { weather.Reset(); }
    // Plan (0.1, 0.7, 0.5, 0.5): heavy rain over 0.35..0.65 of the race.
    void ConfigureHeavyWindow() {
        // d = 0.2 + 0.2 x 0.5 = 0.3 of the race, start = (1 - 0.3) x 0.5 = 0.35, end = 0.35 + 0.3
        // = 0.65.
        Script script{{0.1, 0.7, 0.5, 0.5}};
        weather.Configure(5, 100.0f, script.Source());
    }
    WeatherSystem weather;
};

TEST_F(WeatherTest, ConfigureDrawsOneValueForADryRaceAndFourForRain) {
    // A first draw of 0.3 or more means a dry race, and the rest of the plan is then not drawn.
    Script dry{{0.35, 0.0, 0.0, 0.0}};
    weather.Configure(5, 100.0f, dry.Source());
    EXPECT_EQ(dry.draws, 1);
    EXPECT_FALSE(weather.HasRain);
    EXPECT_FLOAT_EQ(weather.legacyTotalSeconds, 500.0f);

    Script wet{{0.1, 0.7, 0.5, 0.5, 0.9}};
    weather.Configure(5, 100.0f, wet.Source());
    EXPECT_EQ(wet.draws, 4);
    EXPECT_TRUE(weather.HasRain);
    EXPECT_TRUE(weather.Heavy);
    EXPECT_FLOAT_EQ(weather.wettingRate, 0.35f);
    EXPECT_FLOAT_EQ(weather.RainStartProgress, 0.35f);
    EXPECT_FLOAT_EQ(weather.RainEndProgress, 0.65f);
    EXPECT_FLOAT_EQ(weather.rainGrip, 0.9f);
    EXPECT_FLOAT_EQ(weather.dryingRatio, 0.5f);

    // 0.29 is just under the rain limit and 0.49 just under the one for heavy rain. With the last
    // two draws at 1 the window is as long and as late as it gets, and ends exactly at the finish.
    Script light{{0.29, 0.49, 1.0, 1.0}};
    weather.Configure(0, 80.0f, light.Source());
    EXPECT_FALSE(weather.Heavy);
    EXPECT_FLOAT_EQ(weather.wettingRate, 0.18f);
    EXPECT_FLOAT_EQ(weather.RainStartProgress, 0.6f);  // d = 0.4, s = (1 - 0.4) x 1
    EXPECT_FLOAT_EQ(weather.RainEndProgress, 1.0f);
    // 0 x 80 is 0, and the total comes out as 30 instead.
    EXPECT_FLOAT_EQ(weather.legacyTotalSeconds, 30.0f);
}

TEST_F(WeatherTest, RainPlanForASeedUsesTheSharedGeneratorInOrder) {
    // Find a wet seed, then check the plan against the generator's own draws.
    for (uint64_t seed = 1; seed < 200; ++seed) {
        engine::Random reference(seed);
        const double r1 = reference.NextDouble();
        if (r1 >= 0.3) continue;
        // Declarators in one statement are evaluated left to right, so these are the second, third
        // and fourth draws; their order decides which part of the plan each one sets.
        const double r2 = reference.NextDouble(), r3 = reference.NextDouble(), r4 = reference.NextDouble();
        const double fifth = reference.NextDouble();

        engine::Random race(seed);
        weather.Configure(3, 100.0f, race);
        const float d = 0.2f + 0.2f * static_cast<float>(r3);
        ASSERT_TRUE(weather.HasRain) << seed;
        EXPECT_EQ(weather.Heavy, r2 >= 0.5) << seed;
        EXPECT_FLOAT_EQ(weather.RainStartProgress, (1.0f - d) * static_cast<float>(r4)) << seed;
        EXPECT_FLOAT_EQ(weather.RainEndProgress, (1.0f - d) * static_cast<float>(r4) + d) << seed;
        // race must be advanced in place: had Configure worked on a copy, this draw would be the
        // first one, not the fifth.
        EXPECT_EQ(race.NextDouble(), fifth) << "Configure must take exactly four draws";
        return;
    }
    FAIL() << "no wet seed below 200";
}

TEST_F(WeatherTest, WindowOpensAndClosesWithTheLeadersProgress) {
    ConfigureHeavyWindow();
    weather.Step(10.0f, 0.3f, 1.0f / 60.0f);
    EXPECT_FALSE(weather.Raining);
    weather.Step(11.0f, 0.4f, 1.0f / 60.0f);  // crosses 0.35 half-way through the step
    EXPECT_TRUE(weather.Raining);
    EXPECT_TRUE(weather.IsRaining);
    EXPECT_FLOAT_EQ(weather.RainStartedAt, 10.5f);
    // Wetness comes from the elapsed race time, not from the last argument: 0.5 s of rain at 0.35
    // per second gives 0.175, although the step is given as 1/60 s. Grip is 1 - 0.175 x (1 - 0.9)
    // = 0.9825.
    EXPECT_NEAR(weather.Wetness, 0.175f, 1e-5f);
    EXPECT_NEAR(weather.GripMultiplier, 0.9825f, 1e-5f);
    EXPECT_EQ(weather.Status(), "大雨");

    weather.Step(10.5f + 1.0f / 0.35f, 0.45f, 1.0f / 60.0f);
    EXPECT_NEAR(weather.Wetness, 1.0f, 1e-5f);
    EXPECT_NEAR(weather.GripMultiplier, 0.9f, 1e-5f);

    // The leader retires and progress falls back: the window does not move.
    weather.Step(60.0f, 0.2f, 1.0f / 60.0f);
    EXPECT_TRUE(weather.Raining);
    EXPECT_FLOAT_EQ(weather.lastProgress, 0.45f);

    // 100 s of rain in all: it ends at 110.5 and dries linearly over 50 s.
    weather.Step(110.0f, 0.6f, 1.0f / 60.0f);
    // The step before pins progress 0.6 at 110 s. Without it the crossing would be interpolated
    // from 0.45 at 60 s and land at 60 + 51 x 0.8 = 100.8 instead of 110.5.
    weather.Step(111.0f, 0.7f, 1.0f / 60.0f);  // 0.65 at 110.5
    EXPECT_FALSE(weather.Raining);
    EXPECT_FALSE(weather.IsRaining);
    EXPECT_FLOAT_EQ(weather.RainEndedAt, 110.5f);
    EXPECT_FLOAT_EQ(weather.ActualRainSeconds(), 100.0f);
    // Half of the 100 s of rain. At 111 s half a second of the 50 has passed, which leaves 1 - 0.5
    // / 50 = 0.99.
    EXPECT_FLOAT_EQ(weather.DryingSeconds, 50.0f);
    EXPECT_FLOAT_EQ(weather.wetnessAtEnd, 1.0f);
    EXPECT_NEAR(weather.Wetness, 0.99f, 1e-5f);
    EXPECT_EQ(weather.Status(), "赛道正在变干");
    weather.Step(135.5f, 0.8f, 1.0f / 60.0f);
    EXPECT_NEAR(weather.Wetness, 0.5f, 1e-5f);
    EXPECT_NEAR(weather.GripMultiplier, 0.95f, 1e-5f);
    weather.Step(170.0f, 0.9f, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(weather.Wetness, 0.0f);
    EXPECT_EQ(weather.Status(), "晴朗");
}

TEST_F(WeatherTest, StartAndEndInOneStep) {
    ConfigureHeavyWindow();
    // Gives the next step its starting point at time 0, so that both crossings are interpolated
    // over 0 to 10 s.
    weather.Step(0.0f, 0.0f, 0.0f);
    weather.Step(10.0f, 1.0f, 1.0f / 60.0f);  // 0.35 at 3.5 s, 0.65 at 6.5 s
    EXPECT_FLOAT_EQ(weather.RainStartedAt, 3.5f);
    EXPECT_FLOAT_EQ(weather.RainEndedAt, 6.5f);
    EXPECT_FLOAT_EQ(weather.DryingSeconds, 1.5f);
    // 3 s x 0.35 is 1.05, held to 1.
    EXPECT_NEAR(weather.wetnessAtEnd, 1.0f, 1e-6f);
    EXPECT_FALSE(weather.Raining);
}

TEST_F(WeatherTest, BadStepsAreIgnoredWhole) {
    ConfigureHeavyWindow();
    weather.Step(20.0f, 0.3f, 1.0f / 60.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        // Time going back, a value that is not finite, or a negative dt makes the step void. 0.9
        // lies beyond the whole window, so lastProgress staying at 0.3 shows that not even the
        // progress was taken.
        float time, progress, dt;
    } cases[] = {{19.0f, 0.9f, 0.01f}, {nan, 0.9f, 0.01f},    {30.0f, nan, 0.01f},
                 {30.0f, 0.9f, inf},   {30.0f, 0.9f, -0.01f}, {inf, 0.9f, 0.01f}};
    for (const auto& c : cases) {
        weather.Step(c.time, c.progress, c.dt);
        EXPECT_FLOAT_EQ(weather.lastTime, 20.0f);
        EXPECT_FLOAT_EQ(weather.lastProgress, 0.3f);
        EXPECT_FALSE(weather.Raining);
    }
}

TEST_F(WeatherTest, DryRaceKeepsFullGrip) {
    Script dry{{0.9}};
    weather.Configure(3, 100.0f, dry.Source());
    // A stale value put in by hand: Step has to write the grip in a dry race too, not leave it as
    // it was.
    weather.GripMultiplier = 0.5f;
    weather.Step(5.0f, 0.5f, 1.0f / 60.0f);
    EXPECT_FALSE(weather.IsRaining);
    EXPECT_FLOAT_EQ(weather.GripMultiplier, 1.0f);
    weather.Reset();
    EXPECT_EQ(weather.Status(), "晴朗");
    EXPECT_FLOAT_EQ(weather.RainStartedAt, -1.0f);
    EXPECT_FLOAT_EQ(weather.rainGrip, 1.0f);
}

TEST_F(WeatherTest, OnlineStateRoundTripAndValidation) {
    ConfigureHeavyWindow();
    weather.Step(10.0f, 0.3f, 1.0f / 60.0f);
    weather.Step(11.0f, 0.4f, 1.0f / 60.0f);
    const OnlineWeatherState good = weather.CaptureOnline();
    EXPECT_FLOAT_EQ(good.startedAt, 10.5f);
    EXPECT_FLOAT_EQ(good.clock, 11.0f);

    WeatherSystem client;
    EXPECT_FALSE(client.ApplyOnline(nullptr));
    ASSERT_TRUE(client.ApplyOnline(&good));
    EXPECT_TRUE(client.Raining);
    EXPECT_TRUE(client.IsRaining);
    EXPECT_FLOAT_EQ(client.lastTime, 11.0f);
    // The state carries no grip field; the client works it out from wetness 0.175 and rainGrip
    // 0.9.
    EXPECT_NEAR(client.GripMultiplier, 0.9825f, 1e-5f);
    // Every field survives the trip: the client's own capture is the host's.
    const OnlineWeatherState again = client.CaptureOnline();
    // Pointers to members let one loop compare the twelve numbers. Equality is exact: a value
    // recalculated on the way could differ in its last bit.
    const std::pair<const char*, float OnlineWeatherState::*> fields[] = {
        {"startProgress", &OnlineWeatherState::startProgress}, {"endProgress", &OnlineWeatherState::endProgress},
        {"startedAt", &OnlineWeatherState::startedAt},         {"endedAt", &OnlineWeatherState::endedAt},
        {"clock", &OnlineWeatherState::clock},                 {"progress", &OnlineWeatherState::progress},
        {"wetness", &OnlineWeatherState::wetness},             {"dryingSeconds", &OnlineWeatherState::dryingSeconds},
        {"rainGrip", &OnlineWeatherState::rainGrip},           {"dryingRatio", &OnlineWeatherState::dryingRatio},
        {"wettingRate", &OnlineWeatherState::wettingRate},     {"wetnessAtEnd", &OnlineWeatherState::wetnessAtEnd},
    };
    for (const auto& [name, field] : fields) EXPECT_EQ(again.*field, good.*field) << name;
    EXPECT_EQ(again.hasRain, good.hasRain);
    EXPECT_EQ(again.heavy, good.heavy);
    // Two flags (sharing one float's room) and twelve numbers.
    static_assert(sizeof(OnlineWeatherState) == 13 * sizeof(float),
                  "a new weather field needs a place in the round trip");

    // Copies the good state, with rain begun at 10.5 and the clock at 11, and makes one small
    // edit, so a refusal points to that edit.
    auto with = [&](auto change) {
        OnlineWeatherState s = good;
        change(s);
        return s;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        OnlineWeatherState state;
        bool accepted;
    } cases[] = {
        {"ended before started", with([](auto& s) { s.endedAt = 5.0f, s.startedAt = -1.0f; }), false},
        {"rain grip 0.05", with([](auto& s) { s.rainGrip = 0.05f; }), false},
        {"started at the clock", with([](auto& s) { s.startedAt = s.clock; }), true},
        {"started after the clock", with([](auto& s) { s.startedAt = s.clock + 1.0f; }), false},
        {"window reversed", with([](auto& s) { s.startProgress = 0.7f; }), false},
        {"wetness NaN", with([&](auto& s) { s.wetness = nan; }), false},
        {"drying ratio 3.5", with([](auto& s) { s.dryingRatio = 3.5f; }), false},
        {"wetting rate 2", with([](auto& s) { s.wettingRate = 2.0f; }), false},
        {"negative clock", with([](auto& s) { s.clock = -1.0f; }), false},
        {"ended before the start", with([](auto& s) { s.endedAt = 10.0f; }), false},
    };
    for (const auto& c : cases) {
        WeatherSystem w;
        // Loads the good state first, so that a refused one can be seen to leave nothing behind.
        w.ApplyOnline(&good);
        const float grip = w.GripMultiplier;
        EXPECT_EQ(w.ApplyOnline(&c.state), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_FLOAT_EQ(w.RainStartedAt, 10.5f) << c.what;
            EXPECT_FLOAT_EQ(w.rainGrip, 0.9f) << c.what;
            EXPECT_FLOAT_EQ(w.GripMultiplier, grip) << c.what;
        }
    }
}

TEST(WeatherSystemTest, ValidStatesAreFiniteAndInRange) {
    struct Case {
        const char* name;
        void (*edit)(OnlineWeatherState&);
        bool accepted;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // edit is a plain function pointer, so its lambdas cannot capture; a static variable can be
    // used without a capture, which is how the NaN gets in.
    static float nanValue;
    nanValue = nan;
    const Case cases[] = {
        {"defaults", [](OnlineWeatherState&) {}, true},
        {"rain grip 0.05", [](OnlineWeatherState& s) { s.rainGrip = 0.05f; }, false},
        {"ended without start", [](OnlineWeatherState& s) { s.clock = 40; s.endedAt = 30; }, false},
        {"NaN wetness", [](OnlineWeatherState& s) { s.wetness = nanValue; }, false},
        {"infinite clock", [](OnlineWeatherState& s) { s.clock = std::numeric_limits<float>::infinity(); }, false},
        {"end before start", [](OnlineWeatherState& s) { s.startProgress = 0.5f; s.endProgress = 0.4f; }, false},
        {"started after clock", [](OnlineWeatherState& s) { s.clock = 10; s.startedAt = 11; }, false},
        {"bounds low", [](OnlineWeatherState& s) { s.rainGrip = 0.1f; s.wetness = 0.0f; }, true},
        {"bounds high",
         [](OnlineWeatherState& s) {
             s.rainGrip = 1.0f;
             s.dryingRatio = 3.0f;
             s.wettingRate = 1.0f;
             s.progress = 1.0f;
             s.endProgress = 1.0f;
         },
         true},
        {"ended after start", [](OnlineWeatherState& s) { s.clock = 50; s.startedAt = 20; s.endedAt = 30; }, true},
    };
    for (const Case& c : cases) {
        // Starts from the defaults, which are valid by themselves. Edits with a rain time also set
        // the clock, since a start later than the clock is refused.
        OnlineWeatherState s;
        c.edit(s);
        EXPECT_EQ(WeatherSystem::Valid(s), c.accepted) << c.name;
    }
}

}  // namespace
}  // namespace KagiroRacing
