// Every range rule of the tuning document at its bounds: the bound itself is accepted, the nearest
// value beyond it refused (one whole step beyond for whole-number rules), with nothing applied.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "services/tyre_tuning.h"
#include "tests/services/rules_snapshot.h"

namespace KagiroRacing {
namespace {

using Set = std::function<void(RaceParameters&, float)>;

struct Rule {
    const char* field;
    float lo, hi;
    Set set;
    bool whole = false;     // the next refused value is one away
    bool loAccepted = true;  // false where another rule refuses the lower bound itself
};

// Sets one element of an array field.
Set At(std::vector<float> RaceParameters::*field, size_t i) {
    return [field, i](RaceParameters& p, float v) { (p.*field)[i] = v; };
}
// Sets every element (for arrays whose elements must not decrease).
Set All(std::vector<float> RaceParameters::*field) {
    return [field](RaceParameters& p, float v) {
        for (float& x : p.*field) x = v;
    };
}
Set Scalar(float RaceParameters::*field) {
    return [field](RaceParameters& p, float v) { p.*field = v; };
}

std::vector<Rule> Rules() {
    using P = RaceParameters;
    std::vector<Rule> rules = {
        {"lobbyChoiceSeconds", 1, 30, Scalar(&P::lobbyChoiceSeconds)},
        {"lobbyTyreSeconds", 1, 30, Scalar(&P::lobbyTyreSeconds)},
        {"lobbyDefaultTyre", 0, 2, [](P& p, float v) { p.lobbyDefaultTyre = static_cast<int>(v); }, true},
        {"ersDelayPercentPerTenth", 0, 100, Scalar(&P::ersDelayPercentPerTenth)},
        {"pitStopKph", 0, 15, Scalar(&P::pitStopKph)},
        {"wetGrip", 0.1f, 2, Scalar(&P::wetGrip)},
        {"wetNewIndex", 0.01f, 3, Scalar(&P::wetNewIndex)},
        {"wetRainWear", 0, 1, Scalar(&P::wetRainWear)},
        {"wetDryWear", 0, 1, Scalar(&P::wetDryWear)},
        {"aiRainExtraSeconds", 0, 60, Scalar(&P::aiRainExtraSeconds)},
        {"damageSevereKph", 20, 500, Scalar(&P::damageSevereKph), false, false},
        {"ersMultiplier", 1, 2, Scalar(&P::ersMultiplier)},
        {"rainProbability", 0, 1, Scalar(&P::rainProbability)},
        {"lightRainChance", 0, 1, Scalar(&P::lightRainChance)},
        {"dryingRatio", 0, 3, Scalar(&P::dryingRatio)},
        {"rainGripMultiplier", 0.1f, 1, Scalar(&P::rainGripMultiplier)},
        {"offRoadGripMultiplier", 0.1f, 1, Scalar(&P::offRoadGripMultiplier)},
        {"offRoadSpeedMultiplier", 0.1f, 1, Scalar(&P::offRoadSpeedMultiplier)},
        {"offRoadDrag", 0, 30, Scalar(&P::offRoadDrag)},
        {"offRoadDeceleration", 0.1f, 40, Scalar(&P::offRoadDeceleration)},
        {"mechanicalGrip", 1, 50, Scalar(&P::mechanicalGrip)},
        {"aerodynamicGrip", 0, 0.02f, Scalar(&P::aerodynamicGrip)},
        {"aiMechanicalGrip", 1, 50, Scalar(&P::aiMechanicalGrip)},
        {"aiAerodynamicGrip", 0, 0.02f, Scalar(&P::aiAerodynamicGrip)},
        {"aiOffsetPercent", -99, 100, All(&P::aiOffsetPercent)},
        {"aiDefaultLapSeconds", 1, 600, All(&P::aiDefaultLapSeconds)},
        {"aiPitLapInterval", 1, 50, All(&P::aiPitLapInterval), true},
        {"aiPitTotalSeconds", 3, 120, All(&P::aiPitTotalSeconds)},
        {"ersOpportunitySeconds", 5, 600, All(&P::ersOpportunitySeconds)},
        {"rainDurationRatio", 0.01f, 1, All(&P::rainDurationRatio)},
        {"ersTracks", 0, 1, [](P& p, float v) { p.ersTracks[4] = static_cast<int>(v); }, true},
        // The thresholds rise strictly and stay below the severe speed.
        {"damageThresholdKph 0", 20, std::nextafter(190.0f, 0.0f), At(&P::damageThresholdKph, 0)},
        {"damageThresholdKph 1", std::nextafter(160.0f, 200.0f), 499.99f,
         [](P& p, float v) {
             p.damageThresholdKph[1] = v;
             p.damageSevereKph = 500;
         }},
        // The minimum and maximum lap times of one circuit tier move together.
        {"aiMinSeconds", 45, 240,
         [](P& p, float v) {
             p.aiMinSeconds[7] = v;
             p.aiMaxSeconds[7] = std::max(p.aiMaxSeconds[7], v);
         }},
        {"aiMaxSeconds", 45, 240,
         [](P& p, float v) {
             p.aiMaxSeconds[2] = v;
             p.aiMinSeconds[2] = std::min(p.aiMinSeconds[2], v);
         }},
    };
    struct Array {
        const char* field;
        std::vector<float> RaceParameters::*member;
        float lo, hi;
    };
    const Array arrays[] = {
        {"newIndex", &P::newIndex, 0.01f, 3},
        {"wearPerLap", &P::wearPerLap, 0, 1},
        {"brakeLossPerSecond", &P::brakeLossPerSecond, 0, 0.1f},
        {"brakeLossCap", &P::brakeLossCap, 0, 0.5f},
        {"dryGrip", &P::dryGrip, 0.1f, 2},
        {"rainWearPerLap", &P::rainWearPerLap, 0, 1},
        {"damageFactor", &P::damageFactor, 0.1f, 1},
        {"damageWearPerLap", &P::damageWearPerLap, 0, 1},
        {"damageRepairSeconds", &P::damageRepairSeconds, 0.1f, 30},
        {"ersPhaseSeconds", &P::ersPhaseSeconds, 0.1f, 30},
    };
    // Each element of the unordered arrays is checked: the first and the last.
    for (const Array& a : arrays) {
        const size_t last = (RaceParameters{}.*a.member).size() - 1;
        rules.push_back({a.field, a.lo, a.hi, At(a.member, 0)});
        rules.push_back({a.field, a.lo, a.hi, At(a.member, last)});
    }
    return rules;
}

RaceParameters Document() {
    RaceParameters p;
    p.aiOffsetPercent = {-2, 0, 2};
    p.aiDefaultLapSeconds = {80, 90, 100};
    return p;
}

TEST(TuningRanges, EveryRuleAcceptsItsBoundsAndRefusesBeyondThem) {
    for (const Rule& rule : Rules()) {
        SCOPED_TRACE(rule.field);
        const float below = rule.whole ? rule.lo - 1 : std::nextafter(rule.lo, -std::numeric_limits<float>::infinity());
        const float above = rule.whole ? rule.hi + 1 : std::nextafter(rule.hi, std::numeric_limits<float>::infinity());
        struct Try {
            float value;
            bool accepted;
        };
        for (const Try t : {Try{rule.lo, rule.loAccepted}, Try{rule.hi, true}, Try{below, false}, Try{above, false},
                            Try{std::nanf(""), false}, Try{std::numeric_limits<float>::infinity(), false}}) {
            if (rule.whole && !std::isfinite(t.value)) continue;
            RaceRules rules;
            RaceParameters{}.Apply(rules);
            const Testing::Snapshot before = Testing::Take(rules);
            RaceParameters doc = Document();
            rule.set(doc, t.value);
            EXPECT_EQ(doc.Apply(rules), t.accepted) << "value " << t.value;
            if (!t.accepted) EXPECT_EQ(Testing::Take(rules), before) << "value " << t.value;
        }
    }
    RaceRules rules;
    RaceParameters{}.Apply(rules);
}

TEST(TuningRanges, TheRevisionAndTheAISpeedIndexAreNotChecked) {
    RaceRules rules;
    RaceParameters doc = Document();
    doc.revision = -7;
    doc.aiSpeedIndex = {-1000.0f, std::nanf("")};
    EXPECT_TRUE(doc.Apply(rules));
    RaceParameters{}.Apply(rules);
}

}  // namespace
}  // namespace KagiroRacing
