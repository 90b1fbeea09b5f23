/*
 * Plans at most one rain window before the race and plays it out as the race advances. Configure
 * resets everything and draws the window in progress fractions; Step turns the moments when
 * progress crosses its edges into race times, and computes wetness and grip from those times.
 * Because wetness follows from stored times instead of being summed per frame, it does not depend
 * on frame length. CaptureOnline and ApplyOnline carry the same state between machines, so a
 * receiver can go on stepping from it.
 */
#include "race/weather_system.h"

#include <algorithm>
#include <cmath>

#include "engine/math/mathf.h"
#include "engine/random/random.h"
#include "race/weather_config.h"

namespace KagiroRacing {

using engine::Mathf;

float WeatherSystem::ActualRainSeconds() const {
    if (RainStartedAt < 0.0f) return 0.0f;
    // While the rain is still falling it is measured up to the last accepted step.
    const float end = RainEndedAt >= 0.0f ? RainEndedAt : lastTime;
    return std::max(0.0f, end - RainStartedAt);
}

std::string WeatherSystem::Status() const {
    if (Raining && Heavy) return "大雨";
    if (Raining) return "小雨";
    if (Wetness > 0.0f) return "赛道正在变干";
    return "晴朗";
}

void WeatherSystem::Reset() {
    IsRaining = false;
    GripMultiplier = 1.0f;
    Raining = false;
    HasRain = false;
    Heavy = false;
    Wetness = 0.0f;
    RainStartProgress = 0.0f;
    RainEndProgress = 0.0f;
    DryingSeconds = 0.0f;
    legacyTotalSeconds = 0.0f;
    lastTime = 0.0f;
    lastProgress = 0.0f;
    dryingRatio = 0.0f;
    wettingRate = 0.0f;
    wetnessAtEnd = 0.0f;
    rainGrip = 1.0f;
    // Negative means not yet happened; 0 cannot serve, since rain may begin at race time 0.
    RainStartedAt = -1.0f;
    RainEndedAt = -1.0f;
}

void WeatherSystem::Configure(int laps, float estimatedLapSeconds, engine::Random& random) {
    Configure(laps, estimatedLapSeconds, [&random] { return random.NextDouble(); });
}

void WeatherSystem::Configure(int laps, float estimatedLapSeconds,
                              const std::function<double()>& nextDouble) {
    Reset();
    // Used only by the one-argument Step, which has no race distance and takes elapsed time over
    // this total as progress.
    legacyTotalSeconds = std::max(30.0f, static_cast<float>(laps) * estimatedLapSeconds);
    rainGrip = rules->weather.RainGrip;
    dryingRatio = rules->weather.DryingRatio;
    // The draws come in a fixed order: rain or not, strength, duration, position. Swapping them
    // would give a seeded generator a different plan.
    const double r1 = nextDouble();
    HasRain = r1 < rules->weather.Probability;
    if (!HasRain) return;
    const double r2 = nextDouble();
    Heavy = r2 >= rules->weather.LightChance;
    wettingRate = Heavy ? WeatherConfig::HeavyWettingRate : WeatherConfig::LightWettingRate;
    const double r3 = nextDouble();
    const float d = rules->weather.DurationMin + (rules->weather.DurationMax - rules->weather.DurationMin) *
                                                     Mathf::Clamp01(static_cast<float>(r3));
    const double r4 = nextDouble();
    // The start is drawn from what the duration leaves free, so the window ends by 1. With
    // durations of 0.2 to 0.4 and both draws at 0.5, d is 0.3 and s is 0.35, giving rain from 0.35
    // to 0.65.
    const float s = std::max(0.0f, 1.0f - d) * static_cast<float>(r4);
    RainStartProgress = s;
    RainEndProgress = s + d;
}

void WeatherSystem::Step(float time, float normalizedProgress, float dt) {
    if (!std::isfinite(time) || !std::isfinite(normalizedProgress) || !std::isfinite(dt)) return;
    // A step back in time is dropped whole, leaving the clock and progress as they were.
    if (dt < 0.0f || time < lastTime) return;
    const float p = Mathf::Clamp01(normalizedProgress);
    // Progress is held at its highest value, so a car that falls back cannot undo a crossing.
    const float m = std::max(lastProgress, p);
    if (!HasRain) {
        Raining = false;
        IsRaining = false;
        Wetness = 0.0f;
        GripMultiplier = 1.0f;
    } else {
        // Interpolates when progress passed a fraction within this step, so the moment does not
        // snap to a frame. From 0.30 at 100 s to 0.32 at 101 s, a start at 0.31 gives 100.5 s.
        auto crossingTime = [&](float fraction) {
            if (lastProgress < m) {
                return lastTime +
                       (time - lastTime) * Mathf::Clamp01((fraction - lastProgress) / (m - lastProgress));
            }
            return time;
        };
        if (RainStartedAt < 0.0f && m >= RainStartProgress) RainStartedAt = crossingTime(RainStartProgress);
        // Tested after the start in the same step, so one large jump in progress can both open and
        // close the window.
        if (RainStartedAt >= 0.0f && RainEndedAt < 0.0f && m >= RainEndProgress) {
            RainEndedAt = crossingTime(RainEndProgress);
            const float r = std::max(0.0f, RainEndedAt - RainStartedAt);
            DryingSeconds = dryingRatio * r;
            // Fixes the peak from which drying fades: 4 s of light rain at 0.18 leaves 0.72, and a
            // drying ratio of 0.5 clears it linearly in 2 s.
            wetnessAtEnd = Mathf::Clamp01(r * wettingRate);
        }
        Raining = RainStartedAt >= 0.0f && RainEndedAt < 0.0f;
        IsRaining = Raining;
        if (Raining) {
            Wetness = Mathf::Clamp01((time - RainStartedAt) * wettingRate);
        } else if (RainEndedAt >= 0.0f && DryingSeconds > 0.0f) {
            Wetness = wetnessAtEnd * (1.0f - Mathf::Clamp01((time - RainEndedAt) / DryingSeconds));
        } else {
            Wetness = 0.0f;
        }
        // Grip moves from 1 towards rainGrip with wetness: at 0.9 and half wet it is 0.95.
        GripMultiplier = 1.0f + (rainGrip - 1.0f) * Mathf::Clamp01(Wetness);
    }
    lastTime = time;
    lastProgress = m;
}

void WeatherSystem::Step(float time) {
    const float progress = legacyTotalSeconds > 0.0f ? time / legacyTotalSeconds : 0.0f;
    Step(time, progress, std::max(0.0f, time - lastTime));
}

namespace {

// The weather's synchronised state and its snapshot fields: one table for both directions.
struct WeatherField {
    float WeatherSystem::*own;
    float OnlineWeatherState::*wire;
};
// Capture, validation and apply all loop over this table, so a float added here is sent, checked
// for being finite and restored together. Its range still needs its own test in Valid.
constexpr WeatherField WeatherFields[] = {
    {&WeatherSystem::RainStartProgress, &OnlineWeatherState::startProgress},
    {&WeatherSystem::RainEndProgress, &OnlineWeatherState::endProgress},
    {&WeatherSystem::RainStartedAt, &OnlineWeatherState::startedAt},
    {&WeatherSystem::RainEndedAt, &OnlineWeatherState::endedAt},
    {&WeatherSystem::lastTime, &OnlineWeatherState::clock},
    {&WeatherSystem::lastProgress, &OnlineWeatherState::progress},
    {&WeatherSystem::Wetness, &OnlineWeatherState::wetness},
    {&WeatherSystem::DryingSeconds, &OnlineWeatherState::dryingSeconds},
    {&WeatherSystem::rainGrip, &OnlineWeatherState::rainGrip},
    {&WeatherSystem::dryingRatio, &OnlineWeatherState::dryingRatio},
    {&WeatherSystem::wettingRate, &OnlineWeatherState::wettingRate},
    {&WeatherSystem::wetnessAtEnd, &OnlineWeatherState::wetnessAtEnd},
};

}  // namespace

OnlineWeatherState WeatherSystem::CaptureOnline() const {
    OnlineWeatherState state;
    state.hasRain = HasRain;
    state.heavy = Heavy;
    for (const WeatherField& field : WeatherFields) state.*field.wire = this->*field.own;
    return state;
}

bool WeatherSystem::Valid(const OnlineWeatherState& s) {
    for (const WeatherField& field : WeatherFields) {
        if (!std::isfinite(s.*field.wire)) return false;
    }
    if (!(0.0f <= s.startProgress && s.startProgress <= s.endProgress && s.endProgress <= 1.0f)) return false;
    if (!(s.clock >= 0.0f)) return false;
    if (!(s.progress >= 0.0f && s.progress <= 1.0f)) return false;
    if (!(s.wetness >= 0.0f && s.wetness <= 1.0f)) return false;
    if (!(s.rainGrip >= 0.1f && s.rainGrip <= 1.0f)) return false;
    if (!(s.dryingRatio >= 0.0f && s.dryingRatio <= 3.0f)) return false;
    if (!(s.dryingSeconds >= 0.0f)) return false;
    if (!(s.wettingRate >= 0.0f && s.wettingRate <= 1.0f)) return false;
    if (!(s.wetnessAtEnd >= 0.0f && s.wetnessAtEnd <= 1.0f)) return false;
    // Admits the -1 that stands for not yet happened, but no time later than the sender's clock.
    if (!(s.startedAt >= -1.0f && s.startedAt <= s.clock)) return false;
    if (!(s.endedAt >= -1.0f && s.endedAt <= s.clock)) return false;
    // An end needs a start at or before it, otherwise the rain's length would be negative.
    if (s.endedAt >= 0.0f && !(s.startedAt >= 0.0f && s.endedAt >= s.startedAt)) return false;
    return true;
}

bool WeatherSystem::ApplyOnline(const OnlineWeatherState* state) {
    if (state == nullptr || !Valid(*state)) return false;
    const OnlineWeatherState& s = *state;
    HasRain = s.hasRain;
    Heavy = s.heavy;
    for (const WeatherField& field : WeatherFields) this->*field.own = s.*field.wire;
    // The rain flags and grip are not part of the snapshot, so they are worked out again from the
    // fields just copied.
    Raining = s.endedAt < 0.0f && s.hasRain && s.startedAt >= 0.0f;
    IsRaining = Raining;
    GripMultiplier = 1.0f + (rainGrip - 1.0f) * Mathf::Clamp01(Wetness);
    return true;
}

}  // namespace KagiroRacing
