#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/json.h"
#include "race/race_rules.h"
#include "services/game_identity.h"

namespace KagiroRacing {

// The service's tunable race rules: 49 values, in this order on the wire. An absent key keeps the
// default. Applied whole or not at all.
struct RaceParameters {
    std::string gameName = GameIdentity::DefaultName;
    std::vector<std::string> teamNames{GameIdentity::OriginalTeams.begin(), GameIdentity::OriginalTeams.end()};
    std::vector<std::string> trackNames = GameIdentity::OriginalTracks;
    float lobbyChoiceSeconds = 5.0f;
    float lobbyTyreSeconds = 5.0f;
    int32_t lobbyDefaultTyre = 1;
    int32_t revision = 1;
    std::vector<float> newIndex{1.1f, 1.07f, 1.04f};
    std::vector<float> wearPerLap{0.05f, 0.03f, 0.01f};
    std::vector<float> brakeLossPerSecond{0.003f, 0.0015f, 0.0006f};
    std::vector<float> brakeLossCap{0.01f, 0.008f, 0.005f};
    std::vector<float> dryGrip{1.0f, 1.0f, 1.0f};
    // Empty means the default bands -2, 0, 2.
    std::vector<float> aiOffsetPercent;
    // Empty means no default lap times.
    std::vector<float> aiDefaultLapSeconds;
    float ersDelayPercentPerTenth = 0.0f;
    float pitStopKph = 3.0f;
    float wetGrip = 0.98f;
    float wetNewIndex = 1.01f;
    float wetRainWear = 0.001f;
    float wetDryWear = 0.01f;
    float aiRainExtraSeconds = 2.0f;
    std::vector<float> rainWearPerLap{0.055f, 0.035f, 0.02f};
    std::vector<float> aiSpeedIndex{1.05f, 1.0f, 1.05f, 1.0f, 1.05f, 1.0f, 1.05f, 1.0f, 1.05f, 1.0f, 1.05f, 1.0f};
    std::vector<float> aiMinSeconds{95.0f,   105.0f,  90.96f, 100.54f, 76.15f, 84.16f,
                                    78.38f,  86.63f,  107.5f, 118.81f, 74.62f, 82.47f};
    std::vector<float> aiMaxSeconds{110.0f, 120.0f, 105.32f, 114.88f, 88.16f, 96.18f,
                                    90.76f, 99.01f, 124.47f, 135.79f, 86.4f,  94.25f};
    float damageSevereKph = 230.0f;
    std::vector<float> damageThresholdKph{160.0f, 190.0f};
    std::vector<float> damageFactor{0.95f, 0.85f};
    std::vector<float> damageWearPerLap{0.0f, 0.32f};
    std::vector<float> damageRepairSeconds{1.8f, 2.5f};
    std::vector<float> aiPitLapInterval{2.0f, 4.0f};
    std::vector<float> aiPitTotalSeconds{10.0f, 20.0f};
    std::vector<float> ersOpportunitySeconds{45.0f, 60.0f};
    std::vector<float> ersPhaseSeconds{3.0f, 3.0f};
    float ersMultiplier = 1.2f;
    std::vector<int32_t> ersTracks{1, 1, 0, 1, 1, 1};
    float rainProbability = 0.3f;
    float lightRainChance = 0.5f;
    float dryingRatio = 0.5f;
    float rainGripMultiplier = 0.9f;
    std::vector<float> rainDurationRatio{0.2f, 0.4f};
    float offRoadGripMultiplier = 0.65f;
    float offRoadSpeedMultiplier = 0.85f;
    float offRoadDrag = 1.4f;
    float offRoadDeceleration = 6.0f;
    float mechanicalGrip = 17.0f;
    float aerodynamicGrip = 0.0023f;
    float aiMechanicalGrip = 28.0f;
    float aiAerodynamicGrip = 0.006f;

    // Finite and lo <= value <= hi.
    static bool InRange(float value, float lo, float hi);
    // Exactly `length` elements, each in range.
    static bool Valid(const std::vector<float>& values, size_t length, float lo, float hi);

    // Fills the empty default-bearing arrays (AI offsets, dry grip); done even when a check fails.
    void Complete();
    // Every rule of the document, the identity included.
    bool Validate() const;
    // Completes, checks everything, then writes the rule tables and the identity; false writes nothing.
    bool Apply(RaceRules& rules);
    // The four off-road values alone.
    bool ValidRoad() const;
    bool ApplyRoad(VehiclePhysics& vehicle) const;
};

// The 49 fields in their wire order, shared by the document records.
#define KAGIRO_RACE_PARAMETER_FIELDS                                                                      \
    gameName, teamNames, trackNames, lobbyChoiceSeconds, lobbyTyreSeconds, lobbyDefaultTyre, revision,    \
        newIndex, wearPerLap, brakeLossPerSecond, brakeLossCap, dryGrip, aiOffsetPercent,                 \
        aiDefaultLapSeconds, ersDelayPercentPerTenth, pitStopKph, wetGrip, wetNewIndex, wetRainWear,      \
        wetDryWear, aiRainExtraSeconds, rainWearPerLap, aiSpeedIndex, aiMinSeconds, aiMaxSeconds,         \
        damageSevereKph, damageThresholdKph, damageFactor, damageWearPerLap, damageRepairSeconds,         \
        aiPitLapInterval, aiPitTotalSeconds, ersOpportunitySeconds, ersPhaseSeconds, ersMultiplier,       \
        ersTracks, rainProbability, lightRainChance, dryingRatio, rainGripMultiplier, rainDurationRatio, \
        offRoadGripMultiplier, offRoadSpeedMultiplier, offRoadDrag, offRoadDeceleration, mechanicalGrip,  \
        aerodynamicGrip, aiMechanicalGrip, aiAerodynamicGrip

KAGIRO_JSON_RECORD(RaceParameters, KAGIRO_RACE_PARAMETER_FIELDS)

}  // namespace KagiroRacing
