/*
 * Checks a tuning document against fixed ranges and, once it passes, copies it into the race rule
 * tables. Apply drives the path: Complete fills the arrays whose emptiness stands for a default,
 * Validate runs the checks, and the writes start only after it succeeds, so a rejected document
 * leaves the rules as they were. The array lengths that Validate demands are what lets the copy
 * loops index without bounds tests. ApplyRoad does the same for the off-road values alone, behind
 * its own check.
 */
#include "services/race_parameters.h"

#include <cmath>

#include "track/track_catalog.h"

namespace KagiroRacing {

namespace {

// Equal neighbours pass, and so does a list of fewer than two values, because the loop starts at
// the second one.
bool NonDecreasing(const std::vector<float>& values) {
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i - 1] > values[i]) return false;
    return true;
}

bool Whole(float value) { return std::floor(value) == value; }

}  // namespace

bool RaceParameters::InRange(float value, float lo, float hi) {
    // Both bounds are inclusive; NaN and the infinities fail whatever the bounds are.
    return std::isfinite(value) && lo <= value && value <= hi;
}

bool RaceParameters::Valid(const std::vector<float>& values, size_t length, float lo, float hi) {
    // The length is tested first, so a caller that gets true may index up to length - 1.
    if (values.size() != length) return false;
    for (float v : values)
        if (!InRange(v, lo, hi)) return false;
    return true;
}

void RaceParameters::Complete() {
    // Only an empty array is filled; one of the wrong length is left as it is for Validate to
    // reject.
    if (aiOffsetPercent.empty()) aiOffsetPercent = {-2.0f, 0.0f, 2.0f};
    if (dryGrip.empty()) dryGrip = {1.0f, 1.0f, 1.0f};
}

bool RaceParameters::ValidRoad() const {
    return InRange(offRoadGripMultiplier, 0.1f, 1.0f) && InRange(offRoadSpeedMultiplier, 0.1f, 1.0f) &&
           InRange(offRoadDrag, 0.0f, 30.0f) && InRange(offRoadDeceleration, 0.1f, 40.0f);
}

bool RaceParameters::ApplyRoad(VehiclePhysics& vehicle) const {
    // Checked before the first write, so a false return leaves the vehicle untouched.
    if (!ValidRoad()) return false;
    vehicle.OffRoadGripMultiplier = offRoadGripMultiplier;
    vehicle.OffRoadMultiplier = offRoadSpeedMultiplier;
    vehicle.OffRoadDrag = offRoadDrag;
    vehicle.OffRoadCapDeceleration = offRoadDeceleration;
    return true;
}

bool RaceParameters::Validate() const {
    if (!GameIdentity::Valid(gameName, teamNames, trackNames)) return false;
    if (!InRange(lobbyChoiceSeconds, 1, 30) || !InRange(lobbyTyreSeconds, 1, 30)) return false;
    // Only tyres 0 to 2 can be the lobby default; index 3, where Apply writes the wet tyre's
    // values, is refused.
    if (lobbyDefaultTyre < 0 || lobbyDefaultTyre > 2) return false;
    if (!Valid(newIndex, 3, 0.01f, 3) || !Valid(wearPerLap, 3, 0, 1) || !Valid(brakeLossPerSecond, 3, 0, 0.1f) ||
        !Valid(brakeLossCap, 3, 0, 0.5f) || !Valid(dryGrip, 3, 0.1f, 2))
        return false;
    if (!Valid(aiOffsetPercent, 3, -99, 100) || !NonDecreasing(aiOffsetPercent)) return false;
    // An empty list is accepted here, since Apply turns it into "no default lap times".
    if (!aiDefaultLapSeconds.empty() &&
        (!Valid(aiDefaultLapSeconds, 3, 1, 600) || !NonDecreasing(aiDefaultLapSeconds)))
        return false;
    if (!InRange(ersDelayPercentPerTenth, 0, 100) || !InRange(pitStopKph, 0, 15) || !InRange(wetGrip, 0.1f, 2) ||
        !InRange(wetNewIndex, 0.01f, 3) || !InRange(wetRainWear, 0, 1) || !InRange(wetDryWear, 0, 1) ||
        !InRange(aiRainExtraSeconds, 0, 60) || !Valid(rainWearPerLap, 3, 0, 1))
        return false;
    if (!Valid(aiMinSeconds, 12, 45, 240) || !Valid(aiMaxSeconds, 12, 45, 240)) return false;
    // Equal limits pass, which pins that entry to a single time.
    for (size_t i = 0; i < 12; ++i)
        if (aiMaxSeconds[i] < aiMinSeconds[i]) return false;
    // The thresholds must rise strictly, and their cap of 499.99 leaves room for a severe speed
    // above them that is still at most 500. For example 160, 190 and 230 pass, while 160, 190 and
    // 190 fail on the next line.
    if (!Valid(damageThresholdKph, 2, 20, 499.99f) || !(damageThresholdKph[0] < damageThresholdKph[1])) return false;
    if (!InRange(damageSevereKph, 20, 500) || !(damageSevereKph > damageThresholdKph[1])) return false;
    if (!Valid(damageFactor, 2, 0.1f, 1) || !Valid(damageWearPerLap, 2, 0, 1) ||
        !Valid(damageRepairSeconds, 2, 0.1f, 30))
        return false;
    // Whole numbers are required because Apply rounds the interval to int; without this check 2.5
    // laps would silently become 3.
    if (!Valid(aiPitLapInterval, 2, 1, 50) || !Whole(aiPitLapInterval[0]) || !Whole(aiPitLapInterval[1]) ||
        aiPitLapInterval[0] > aiPitLapInterval[1])
        return false;
    if (!Valid(aiPitTotalSeconds, 2, 3, 120) || aiPitTotalSeconds[0] > aiPitTotalSeconds[1]) return false;
    if (!Valid(ersOpportunitySeconds, 2, 5, 600) || ersOpportunitySeconds[0] > ersOpportunitySeconds[1]) return false;
    if (!Valid(ersPhaseSeconds, 2, 0.1f, 30) || !InRange(ersMultiplier, 1, 2)) return false;
    // One flag for each catalogue track, so that the loop over TrackCatalog::Count in Apply stays
    // inside the array.
    if (ersTracks.size() != static_cast<size_t>(TrackCatalog::Count)) return false;
    for (int32_t flag : ersTracks)
        if (flag != 0 && flag != 1) return false;
    if (!InRange(rainProbability, 0, 1) || !InRange(lightRainChance, 0, 1) || !InRange(dryingRatio, 0, 3) ||
        !InRange(rainGripMultiplier, 0.1f, 1))
        return false;
    if (!Valid(rainDurationRatio, 2, 0.01f, 1) || rainDurationRatio[0] > rainDurationRatio[1]) return false;
    if (!ValidRoad()) return false;
    return InRange(mechanicalGrip, 1, 50) && InRange(aerodynamicGrip, 0, 0.02f) && InRange(aiMechanicalGrip, 1, 50) &&
           InRange(aiAerodynamicGrip, 0, 0.02f);
}

bool RaceParameters::Apply(RaceRules& rules) {
    // Must come before Validate, which demands three AI offsets while the field's own default is
    // an empty list.
    Complete();
    if (!Validate()) return false;

    AIRules& ai = rules.ai;
    for (int i = 0; i < 3; ++i) ai.OffsetPercent[i] = aiOffsetPercent[i];
    // The reset clears lap times that an earlier document may have left in the rules.
    if (aiDefaultLapSeconds.empty())
        ai.DefaultLapSeconds.reset();
    else
        ai.DefaultLapSeconds = std::array<float, 3>{aiDefaultLapSeconds[0], aiDefaultLapSeconds[1],
                                                    aiDefaultLapSeconds[2]};
    TyreConfig& tyres = rules.tyres;
    for (int i = 0; i < 3; ++i) tyres.DryGrip[i] = dryGrip[i];
    rules.ers.DelayPercentPerTenth = ersDelayPercentPerTenth;
    tyres.StopKph = pitStopKph;
    tyres.WetGrip = wetGrip;
    // Slot 3 takes the wet tyre's values; the loops around it fill slots 0 to 2 only, so neither
    // overwrites the other.
    tyres.NewIndex[3] = wetNewIndex;
    tyres.WearPerLap[3] = wetDryWear;
    tyres.RainWearPerLap[3] = wetRainWear;
    for (int i = 0; i < 3; ++i) tyres.RainWearPerLap[i] = rainWearPerLap[i];
    rules.weather.AIRainExtraSeconds = aiRainExtraSeconds;
    for (int i = 0; i < 3; ++i) {
        tyres.NewIndex[i] = newIndex[i];
        tyres.WearPerLap[i] = wearPerLap[i];
        tyres.BrakeLossPerSecond[i] = brakeLossPerSecond[i];
        tyres.BrakeLossCap[i] = brakeLossCap[i];
    }
    for (size_t i = 0; i < 12; ++i) {
        ai.MinSeconds[i] = aiMinSeconds[i];
        ai.MaxSeconds[i] = aiMaxSeconds[i];
    }
    CrashRules& crash = rules.crash;
    crash.SevereKph = damageSevereKph;
    for (int i = 0; i < 2; ++i) {
        crash.ThresholdKph[i] = damageThresholdKph[i];
        crash.RetainedFactor[i] = damageFactor[i];
        crash.ExtraWearPerLap[i] = damageWearPerLap[i];
        crash.RepairTime[i] = damageRepairSeconds[i];
    }
    rules.aiPit.MinLapInterval = static_cast<int>(std::lround(aiPitLapInterval[0]));
    rules.aiPit.MaxLapInterval = static_cast<int>(std::lround(aiPitLapInterval[1]));
    rules.aiPit.MinTotalSeconds = aiPitTotalSeconds[0];
    rules.aiPit.MaxTotalSeconds = aiPitTotalSeconds[1];
    ERSConfig& ers = rules.ers;
    ers.OpportunityMin = ersOpportunitySeconds[0];
    ers.OpportunityMax = ersOpportunitySeconds[1];
    ers.RampUp = ersPhaseSeconds[0];
    ers.RampDown = ersPhaseSeconds[1];
    ers.Multiplier = ersMultiplier;
    for (int i = 0; i < TrackCatalog::Count; ++i) ers.Tracks[i] = ersTracks[i];
    WeatherConfig& weather = rules.weather;
    weather.Probability = rainProbability;
    weather.LightChance = lightRainChance;
    weather.DurationMin = rainDurationRatio[0];
    weather.DurationMax = rainDurationRatio[1];
    weather.DryingRatio = dryingRatio;
    weather.RainGrip = rainGripMultiplier;
    // The result can be ignored, as Validate has already passed the same ValidRoad check.
    ApplyRoad(rules.vehicle);
    rules.vehicle.MechanicalGrip = mechanicalGrip;
    rules.vehicle.AerodynamicGrip = aerodynamicGrip;
    rules.vehicle.BotMechanicalGrip = aiMechanicalGrip;
    rules.vehicle.BotAerodynamicGrip = aiAerodynamicGrip;
    // The identity is not held in the rules object, so it is applied separately, from names that
    // Validate has already accepted.
    GameIdentity::Apply(gameName, teamNames, trackNames);
    return true;
}

}  // namespace KagiroRacing
