/*
 * Flattens the race rules and the game's shared names into two lists, so a test can tell whether a
 * refused document changed anything. Take reads the numbers from the rules it is given, but the
 * names from shared tables, so two snapshots can differ even for the same rules object. Values are
 * matched by position, which works because Take always adds them in the same order.
 */
#pragma once

#include <string>
#include <vector>

#include "race/race_rules.h"
#include "race/race_setup.h"
#include "services/game_identity.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Testing {

// Every rule value and every identity text, to compare whole states.
struct Snapshot {
    std::vector<float> values;
    std::vector<std::string> texts;
    bool operator==(const Snapshot&) const = default;
};

// A rule that is not added here can change without a comparison noticing, so a new rule needs its
// entry too.
inline Snapshot Take(const RaceRules& r) {
    Snapshot s;
    // Accepts any range whose elements convert to float, so arrays of different sizes share one
    // line each.
    auto add = [&](auto&& list) {
        for (float v : list) s.values.push_back(v);
    };
    add(r.tyres.DryGrip);
    add(r.tyres.NewIndex);
    add(r.tyres.WearPerLap);
    add(r.tyres.RainWearPerLap);
    add(r.tyres.BrakeLossPerSecond);
    add(r.tyres.BrakeLossCap);
    s.values.insert(s.values.end(), {r.tyres.WetGrip, r.tyres.StopKph, r.crash.SevereKph});
    add(r.crash.ThresholdKph);
    add(r.crash.RetainedFactor);
    add(r.crash.RepairTime);
    add(r.crash.ExtraWearPerLap);
    s.values.insert(s.values.end(), {r.ers.DelayPercentPerTenth, r.ers.OpportunityMin, r.ers.OpportunityMax,
                                     r.ers.RampUp, r.ers.RampDown, r.ers.Multiplier});
    for (int flag : r.ers.Tracks) s.values.push_back(static_cast<float>(flag));
    s.values.insert(s.values.end(), {r.weather.AIRainExtraSeconds, r.weather.Probability, r.weather.LightChance,
                                     r.weather.DurationMin, r.weather.DurationMax, r.weather.DryingRatio,
                                     r.weather.RainGrip});
    s.values.insert(s.values.end(),
                    {r.vehicle.OffRoadGripMultiplier, r.vehicle.OffRoadMultiplier, r.vehicle.OffRoadDrag,
                     r.vehicle.OffRoadCapDeceleration, r.vehicle.MechanicalGrip, r.vehicle.AerodynamicGrip,
                     r.vehicle.BotMechanicalGrip, r.vehicle.BotAerodynamicGrip});
    add(r.ai.MinSeconds);
    add(r.ai.MaxSeconds);
    add(r.ai.OffsetPercent);
    // The flag goes in before the optional values, so "not set" and "set" differ even before the
    // lists are compared in length.
    s.values.push_back(r.ai.DefaultLapSeconds ? 1.0f : 0.0f);
    if (r.ai.DefaultLapSeconds) add(*r.ai.DefaultLapSeconds);
    // The lap counts are cast because an initializer list needs a single type; whole numbers of
    // this kind stay exact in a float.
    s.values.insert(s.values.end(),
                    {static_cast<float>(r.aiPit.MinLapInterval), static_cast<float>(r.aiPit.MaxLapInterval),
                     r.aiPit.MinTotalSeconds, r.aiPit.MaxTotalSeconds});
    s.texts.push_back(GameIdentity::Name);
    // From the game's name above to the track names below, nothing depends on `r`.
    for (const auto& t : RaceSetup::Teams) s.texts.push_back(t);
    for (const auto& t : RaceSetup::Labels) s.texts.push_back(t);
    for (const auto& t : TrackCatalog::All()) s.texts.push_back(t.DisplayName);
    return s;
}

}  // namespace KagiroRacing::Testing
